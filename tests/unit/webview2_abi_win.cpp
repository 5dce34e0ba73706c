// Our WebView2 declarations against the reference table of the runtime's
// interfaces: every method's vtable slot and every interface's IID. Nothing
// else can check the ABI on a machine without the runtime.

#include <gtest/gtest.h>

#include <vector>

#include "abi_reference_win.h"
#include "platform/win32/webview2.h"

namespace hx::test {
namespace {

using abi::vtable_slot;

// Compares the hand-written WebView2 COM declarations with a table read from a text fixture. Two
// lists are built from the declarations, one of methods with their vtable slots and one of
// interface ids, and the tests hand them with the parsed table to the comparison helpers in abi.
// Methods are compared in both directions, so that a misplaced method and a forgotten one both
// show up. A last test pins down the slot numbering itself with fixed values. The lists and the
// table are built anew for each use, so the tests share no state and can run in any order.
std::vector<abi::Declared> declared_methods() {
  // An interface lists just the methods it adds, but its slots go on from those it inherits.
  // ICoreWebView2 adds 58 methods after the three of IUnknown and so fills slots 3 to 60.
  // ICoreWebView2_2 then starts at 61 and adds 7, ICoreWebView2_3 starts at 68 and adds 5, and
  // ICoreWebView2_4 starts at 73. A method added to or dropped from a base interface therefore
  // moves every interface derived from it. The same name can also sit in different slots:
  // GetHeader is first in the request headers, slot 3, but third in the response headers, slot 5.
  return {
    // ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
    HX_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke),
    // ICoreWebView2Environment
    HX_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller),
    HX_SLOT(ICoreWebView2Environment, CreateWebResourceResponse),
    HX_SLOT(ICoreWebView2Environment, get_BrowserVersionString),
    HX_SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable),
    HX_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable),
    // ICoreWebView2Environment2
    HX_SLOT(ICoreWebView2Environment2, CreateWebResourceRequest),
    // ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
    HX_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke),
    // ICoreWebView2Controller
    HX_SLOT(ICoreWebView2Controller, get_IsVisible),
    HX_SLOT(ICoreWebView2Controller, put_IsVisible),
    HX_SLOT(ICoreWebView2Controller, get_Bounds),
    HX_SLOT(ICoreWebView2Controller, put_Bounds),
    HX_SLOT(ICoreWebView2Controller, get_ZoomFactor),
    HX_SLOT(ICoreWebView2Controller, put_ZoomFactor),
    HX_SLOT(ICoreWebView2Controller, add_ZoomFactorChanged),
    HX_SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged),
    HX_SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor),
    HX_SLOT(ICoreWebView2Controller, MoveFocus),
    HX_SLOT(ICoreWebView2Controller, add_MoveFocusRequested),
    HX_SLOT(ICoreWebView2Controller, remove_MoveFocusRequested),
    HX_SLOT(ICoreWebView2Controller, add_GotFocus),
    HX_SLOT(ICoreWebView2Controller, remove_GotFocus),
    HX_SLOT(ICoreWebView2Controller, add_LostFocus),
    HX_SLOT(ICoreWebView2Controller, remove_LostFocus),
    HX_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed),
    HX_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed),
    HX_SLOT(ICoreWebView2Controller, get_ParentWindow),
    HX_SLOT(ICoreWebView2Controller, put_ParentWindow),
    HX_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
    HX_SLOT(ICoreWebView2Controller, Close),
    HX_SLOT(ICoreWebView2Controller, get_CoreWebView2),
    // ICoreWebView2Controller2
    HX_SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor),
    HX_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor),
    // ICoreWebView2
    HX_SLOT(ICoreWebView2, get_Settings),
    HX_SLOT(ICoreWebView2, get_Source),
    HX_SLOT(ICoreWebView2, Navigate),
    HX_SLOT(ICoreWebView2, NavigateToString),
    HX_SLOT(ICoreWebView2, add_NavigationStarting),
    HX_SLOT(ICoreWebView2, remove_NavigationStarting),
    HX_SLOT(ICoreWebView2, add_ContentLoading),
    HX_SLOT(ICoreWebView2, remove_ContentLoading),
    HX_SLOT(ICoreWebView2, add_SourceChanged),
    HX_SLOT(ICoreWebView2, remove_SourceChanged),
    HX_SLOT(ICoreWebView2, add_HistoryChanged),
    HX_SLOT(ICoreWebView2, remove_HistoryChanged),
    HX_SLOT(ICoreWebView2, add_NavigationCompleted),
    HX_SLOT(ICoreWebView2, remove_NavigationCompleted),
    HX_SLOT(ICoreWebView2, add_FrameNavigationStarting),
    HX_SLOT(ICoreWebView2, remove_FrameNavigationStarting),
    HX_SLOT(ICoreWebView2, add_FrameNavigationCompleted),
    HX_SLOT(ICoreWebView2, remove_FrameNavigationCompleted),
    HX_SLOT(ICoreWebView2, add_ScriptDialogOpening),
    HX_SLOT(ICoreWebView2, remove_ScriptDialogOpening),
    HX_SLOT(ICoreWebView2, add_PermissionRequested),
    HX_SLOT(ICoreWebView2, remove_PermissionRequested),
    HX_SLOT(ICoreWebView2, add_ProcessFailed),
    HX_SLOT(ICoreWebView2, remove_ProcessFailed),
    HX_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
    HX_SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated),
    HX_SLOT(ICoreWebView2, ExecuteScript),
    HX_SLOT(ICoreWebView2, CapturePreview),
    HX_SLOT(ICoreWebView2, Reload),
    HX_SLOT(ICoreWebView2, PostWebMessageAsJson),
    HX_SLOT(ICoreWebView2, PostWebMessageAsString),
    HX_SLOT(ICoreWebView2, add_WebMessageReceived),
    HX_SLOT(ICoreWebView2, remove_WebMessageReceived),
    HX_SLOT(ICoreWebView2, CallDevToolsProtocolMethod),
    HX_SLOT(ICoreWebView2, get_BrowserProcessId),
    HX_SLOT(ICoreWebView2, get_CanGoBack),
    HX_SLOT(ICoreWebView2, get_CanGoForward),
    HX_SLOT(ICoreWebView2, GoBack),
    HX_SLOT(ICoreWebView2, GoForward),
    HX_SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver),
    HX_SLOT(ICoreWebView2, Stop),
    HX_SLOT(ICoreWebView2, add_NewWindowRequested),
    HX_SLOT(ICoreWebView2, remove_NewWindowRequested),
    HX_SLOT(ICoreWebView2, add_DocumentTitleChanged),
    HX_SLOT(ICoreWebView2, remove_DocumentTitleChanged),
    HX_SLOT(ICoreWebView2, get_DocumentTitle),
    HX_SLOT(ICoreWebView2, AddHostObjectToScript),
    HX_SLOT(ICoreWebView2, RemoveHostObjectFromScript),
    HX_SLOT(ICoreWebView2, OpenDevToolsWindow),
    HX_SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged),
    HX_SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged),
    HX_SLOT(ICoreWebView2, get_ContainsFullScreenElement),
    HX_SLOT(ICoreWebView2, add_WebResourceRequested),
    HX_SLOT(ICoreWebView2, remove_WebResourceRequested),
    HX_SLOT(ICoreWebView2, AddWebResourceRequestedFilter),
    HX_SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter),
    HX_SLOT(ICoreWebView2, add_WindowCloseRequested),
    HX_SLOT(ICoreWebView2, remove_WindowCloseRequested),
    // ICoreWebView2_2
    HX_SLOT(ICoreWebView2_2, add_WebResourceResponseReceived),
    HX_SLOT(ICoreWebView2_2, remove_WebResourceResponseReceived),
    HX_SLOT(ICoreWebView2_2, NavigateWithWebResourceRequest),
    HX_SLOT(ICoreWebView2_2, add_DOMContentLoaded),
    HX_SLOT(ICoreWebView2_2, remove_DOMContentLoaded),
    HX_SLOT(ICoreWebView2_2, get_CookieManager),
    HX_SLOT(ICoreWebView2_2, get_Environment),
    // ICoreWebView2_3
    HX_SLOT(ICoreWebView2_3, TrySuspend),
    HX_SLOT(ICoreWebView2_3, Resume),
    HX_SLOT(ICoreWebView2_3, get_IsSuspended),
    HX_SLOT(ICoreWebView2_3, SetVirtualHostNameToFolderMapping),
    HX_SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping),
    // ICoreWebView2Settings
    HX_SLOT(ICoreWebView2Settings, get_IsScriptEnabled),
    HX_SLOT(ICoreWebView2Settings, put_IsScriptEnabled),
    HX_SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled),
    HX_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled),
    HX_SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled),
    HX_SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled),
    HX_SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled),
    HX_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled),
    HX_SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled),
    HX_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled),
    HX_SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled),
    HX_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled),
    HX_SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed),
    HX_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed),
    HX_SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled),
    HX_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled),
    HX_SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled),
    HX_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled),
    // ICoreWebView2Settings2
    HX_SLOT(ICoreWebView2Settings2, get_UserAgent),
    HX_SLOT(ICoreWebView2Settings2, put_UserAgent),
    // ICoreWebView2Settings3
    HX_SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled),
    HX_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled),
    // ICoreWebView2EnvironmentOptions
    HX_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments),
    HX_SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments),
    HX_SLOT(ICoreWebView2EnvironmentOptions, get_Language),
    HX_SLOT(ICoreWebView2EnvironmentOptions, put_Language),
    HX_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion),
    HX_SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion),
    HX_SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount),
    HX_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount),
    // ICoreWebView2EnvironmentOptions4
    HX_SLOT(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations),
    HX_SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations),
    // ICoreWebView2CustomSchemeRegistration
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, get_SchemeName),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent),
    HX_SLOT(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent),
    // ICoreWebView2WebMessageReceivedEventHandler
    HX_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke),
    // ICoreWebView2WebMessageReceivedEventArgs
    HX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source),
    HX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson),
    HX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString),
    // ICoreWebView2NavigationStartingEventHandler
    HX_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke),
    // ICoreWebView2NavigationStartingEventArgs
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
    HX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId),
    // ICoreWebView2NavigationCompletedEventHandler
    HX_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke),
    // ICoreWebView2NavigationCompletedEventArgs
    HX_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess),
    HX_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus),
    HX_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId),
    // ICoreWebView2NewWindowRequestedEventHandler
    HX_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke),
    // ICoreWebView2NewWindowRequestedEventArgs
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral),
    HX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures),
    // ICoreWebView2PermissionRequestedEventHandler
    HX_SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke),
    // ICoreWebView2PermissionRequestedEventArgs
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_State),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral),
    // ICoreWebView2PermissionRequestedEventArgs2
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs2, get_Handled),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs2, put_Handled),
    // ICoreWebView2PermissionRequestedEventArgs3
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs3, get_SavesInProfile),
    HX_SLOT(ICoreWebView2PermissionRequestedEventArgs3, put_SavesInProfile),
    // ICoreWebView2ContentLoadingEventHandler
    HX_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke),
    // ICoreWebView2ContentLoadingEventArgs
    HX_SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage),
    HX_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId),
    // ICoreWebView2WebResourceRequestedEventHandler
    HX_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke),
    // ICoreWebView2WebResourceRequestedEventArgs
    HX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
    HX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response),
    HX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
    HX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral),
    HX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext),
    // ICoreWebView2WebResourceRequest
    HX_SLOT(ICoreWebView2WebResourceRequest, get_Uri),
    HX_SLOT(ICoreWebView2WebResourceRequest, put_Uri),
    HX_SLOT(ICoreWebView2WebResourceRequest, get_Method),
    HX_SLOT(ICoreWebView2WebResourceRequest, put_Method),
    HX_SLOT(ICoreWebView2WebResourceRequest, get_Content),
    HX_SLOT(ICoreWebView2WebResourceRequest, put_Content),
    HX_SLOT(ICoreWebView2WebResourceRequest, get_Headers),
    // ICoreWebView2WebResourceResponse
    HX_SLOT(ICoreWebView2WebResourceResponse, get_Content),
    HX_SLOT(ICoreWebView2WebResourceResponse, put_Content),
    HX_SLOT(ICoreWebView2WebResourceResponse, get_Headers),
    HX_SLOT(ICoreWebView2WebResourceResponse, get_StatusCode),
    HX_SLOT(ICoreWebView2WebResourceResponse, put_StatusCode),
    HX_SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase),
    HX_SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase),
    // ICoreWebView2HttpRequestHeaders
    HX_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader),
    HX_SLOT(ICoreWebView2HttpRequestHeaders, GetHeaders),
    HX_SLOT(ICoreWebView2HttpRequestHeaders, Contains),
    HX_SLOT(ICoreWebView2HttpRequestHeaders, SetHeader),
    HX_SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader),
    HX_SLOT(ICoreWebView2HttpRequestHeaders, GetIterator),
    // ICoreWebView2HttpResponseHeaders
    HX_SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader),
    HX_SLOT(ICoreWebView2HttpResponseHeaders, Contains),
    HX_SLOT(ICoreWebView2HttpResponseHeaders, GetHeader),
    HX_SLOT(ICoreWebView2HttpResponseHeaders, GetHeaders),
    HX_SLOT(ICoreWebView2HttpResponseHeaders, GetIterator),
    // ICoreWebView2HttpHeadersCollectionIterator
    HX_SLOT(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader),
    HX_SLOT(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader),
    HX_SLOT(ICoreWebView2HttpHeadersCollectionIterator, MoveNext),
    // ICoreWebView2Deferral
    HX_SLOT(ICoreWebView2Deferral, Complete),
    // ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
    HX_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke),
    // ICoreWebView2ExecuteScriptCompletedHandler
    HX_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke),
    // ICoreWebView2ProcessFailedEventHandler
    HX_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke),
    // ICoreWebView2ProcessFailedEventArgs
    HX_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind),
    // ICoreWebView2WindowCloseRequestedEventHandler
    HX_SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke),
    // ICoreWebView2DocumentTitleChangedEventHandler
    HX_SLOT(ICoreWebView2DocumentTitleChangedEventHandler, Invoke),
    // ICoreWebView2_4 and the DownloadStarting interfaces, from the SDK's
    // published WebView2.idl (see the fixture's note).
    HX_SLOT(ICoreWebView2_4, add_FrameCreated),
    HX_SLOT(ICoreWebView2_4, remove_FrameCreated),
    HX_SLOT(ICoreWebView2_4, add_DownloadStarting),
    HX_SLOT(ICoreWebView2_4, remove_DownloadStarting),
    HX_SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_Cancel),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_Handled),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled),
    HX_SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral),
    HX_SLOT(ICoreWebView2DownloadOperation, add_BytesReceivedChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, remove_BytesReceivedChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, add_EstimatedEndTimeChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, remove_EstimatedEndTimeChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, add_StateChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, remove_StateChanged),
    HX_SLOT(ICoreWebView2DownloadOperation, get_Uri),
    HX_SLOT(ICoreWebView2DownloadOperation, get_ContentDisposition),
    HX_SLOT(ICoreWebView2DownloadOperation, get_MimeType),
    HX_SLOT(ICoreWebView2DownloadOperation, get_TotalBytesToReceive),
    HX_SLOT(ICoreWebView2DownloadOperation, get_BytesReceived),
    HX_SLOT(ICoreWebView2DownloadOperation, get_EstimatedEndTime),
    HX_SLOT(ICoreWebView2DownloadOperation, get_ResultFilePath),
    HX_SLOT(ICoreWebView2DownloadOperation, get_State),
    HX_SLOT(ICoreWebView2DownloadOperation, get_InterruptReason),
    HX_SLOT(ICoreWebView2DownloadOperation, Cancel),
    HX_SLOT(ICoreWebView2DownloadOperation, Pause),
    HX_SLOT(ICoreWebView2DownloadOperation, Resume),
    HX_SLOT(ICoreWebView2DownloadOperation, get_CanResume),
  };
}

// The id is what QueryInterface goes by, so it has to be right independently of the method order.
// An interface with a wrong id is normally answered with E_NOINTERFACE, which looks at run time as
// if the installed runtime were too old to offer it. The list names the same 47 interfaces, in the
// same order, as declared_methods(). An interface that gets entries there needs one here as well,
// or its id goes into no comparison.
std::vector<abi::DeclaredIid> declared_iids() {
  // The numbered interfaces have entries of their own because each version of a COM interface
  // carries its own id: ICoreWebView2_2 is not reached with the id of ICoreWebView2, although it
  // inherits all its methods. The handler interfaces matter in the other direction. The host
  // implements those, and the runtime may ask the host's object for them by id, so a wrong id
  // there would make our own object deny an interface it does implement.
  return {
    HX_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
    HX_IID(ICoreWebView2Environment),
    HX_IID(ICoreWebView2Environment2),
    HX_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
    HX_IID(ICoreWebView2Controller),
    HX_IID(ICoreWebView2Controller2),
    HX_IID(ICoreWebView2),
    HX_IID(ICoreWebView2_2),
    HX_IID(ICoreWebView2_3),
    HX_IID(ICoreWebView2Settings),
    HX_IID(ICoreWebView2Settings2),
    HX_IID(ICoreWebView2Settings3),
    HX_IID(ICoreWebView2EnvironmentOptions),
    HX_IID(ICoreWebView2EnvironmentOptions4),
    HX_IID(ICoreWebView2CustomSchemeRegistration),
    HX_IID(ICoreWebView2WebMessageReceivedEventHandler),
    HX_IID(ICoreWebView2WebMessageReceivedEventArgs),
    HX_IID(ICoreWebView2NavigationStartingEventHandler),
    HX_IID(ICoreWebView2NavigationStartingEventArgs),
    HX_IID(ICoreWebView2NavigationCompletedEventHandler),
    HX_IID(ICoreWebView2NavigationCompletedEventArgs),
    HX_IID(ICoreWebView2NewWindowRequestedEventHandler),
    HX_IID(ICoreWebView2NewWindowRequestedEventArgs),
    HX_IID(ICoreWebView2PermissionRequestedEventHandler),
    HX_IID(ICoreWebView2PermissionRequestedEventArgs),
    HX_IID(ICoreWebView2PermissionRequestedEventArgs2),
    HX_IID(ICoreWebView2PermissionRequestedEventArgs3),
    HX_IID(ICoreWebView2ContentLoadingEventHandler),
    HX_IID(ICoreWebView2ContentLoadingEventArgs),
    HX_IID(ICoreWebView2WebResourceRequestedEventHandler),
    HX_IID(ICoreWebView2WebResourceRequestedEventArgs),
    HX_IID(ICoreWebView2WebResourceRequest),
    HX_IID(ICoreWebView2WebResourceResponse),
    HX_IID(ICoreWebView2HttpRequestHeaders),
    HX_IID(ICoreWebView2HttpResponseHeaders),
    HX_IID(ICoreWebView2HttpHeadersCollectionIterator),
    HX_IID(ICoreWebView2Deferral),
    HX_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
    HX_IID(ICoreWebView2ExecuteScriptCompletedHandler),
    HX_IID(ICoreWebView2ProcessFailedEventHandler),
    HX_IID(ICoreWebView2ProcessFailedEventArgs),
    HX_IID(ICoreWebView2WindowCloseRequestedEventHandler),
    HX_IID(ICoreWebView2DocumentTitleChangedEventHandler),
    HX_IID(ICoreWebView2_4),
    HX_IID(ICoreWebView2DownloadStartingEventHandler),
    HX_IID(ICoreWebView2DownloadStartingEventArgs),
    HX_IID(ICoreWebView2DownloadOperation),
  };
}

// HX_TEST_FIXTURES must be a macro that expands to a string literal, because the path is formed by
// joining adjacent literals at compile time; a variable or a std::string would not compile here.
// The abi:: in front of the inner call is needed too: it selects the function that takes a path,
// while the tests below call this wrapper without arguments. The file is read again on each call,
// so three of the four tests depend on the fixture, and the last one runs without it.
abi::Reference read_reference() { return abi::read_reference(HX_TEST_FIXTURES "/webview2-abi.txt"); }

// A COM call is compiled to an index into the vtable, so the name of the method plays no part at
// run time. If two declarations were swapped, the code would still compile and a call would run
// the neighbouring method instead. In ICoreWebView2Settings, for example, get_IsScriptEnabled
// belongs in slot 3 and put_IsScriptEnabled in slot 4; exchanged, a read would pass its output
// pointer to the setter. Handlers are exposed in the same way, since there the runtime calls
// Invoke on our object through the slot it expects.
TEST(WebView2Abi, EveryDeclaredMethodSitsInItsReferenceSlot) {
  // declared_methods() returns 254 entries, the same number as the last argument. Whoever adds or
  // removes an HX_SLOT line has to look at this number as well. A fixed count also guards against
  // a list that has shrunk unnoticed, which a comparison entry by entry cannot see, because an
  // entry that is gone has nothing left to compare. The other two comparison helpers are given no
  // count.
  abi::expect_slots_match(read_reference(), declared_methods(), 254u);
}

// The reverse of the slot test, needed because an omission can leave all listed slots correct. If
// Resume, the last method that ICoreWebView2_3 adds, were missing from declared_methods() alone,
// the slots of all other entries would still agree with the table. If it were missing from the
// interface declaration too, the methods of the derived ICoreWebView2_4 would each move up by one,
// with add_FrameCreated in slot 72 instead of 73.
TEST(WebView2Abi, EveryReferenceMethodIsDeclared) {
  // The comparison gets the list and not the header, so a method that the header declares but
  // declared_methods() leaves out counts as undeclared here. When this fails, look first whether
  // the HX_SLOT line is absent, and only then whether the declaration itself is. It also follows
  // that a new method in the fixture needs both: the declaration at its proper place in the
  // interface, and the entry in the list.
  abi::expect_every_reference_method_declared(read_reference(), declared_methods());
}

// Separate from the slot tests because neither error reveals the other. An interface copied from a
// similar one may have all its methods in the right order and still carry the id of its model, and
// a correct id says nothing about the order of the methods. Where an id belongs to another
// interface, QueryInterface can even succeed and return a pointer whose vtable has a different
// layout, so the first call through it would go wrong.
TEST(WebView2Abi, InterfaceIdsMatchTheReference) { abi::expect_iids_match(read_reference(), declared_iids()); }

// Tests the measuring tool with no help from the fixture. The slot comparison rests on
// vtable_slot-style numbering that counts from zero and includes the inherited methods, and these
// three values fix that convention. If this test fails together with the slot test, suspect the
// way slots are determined before the interface declarations; if the slot test fails alone, the
// numbering is sound and the declarations, the list or the table disagree.
TEST(WebView2Abi, FirstOwnMethodFollowsIUnknown) {
  // IUnknown declares QueryInterface, AddRef and Release in that order, which every COM interface
  // shares. QueryInterface holds slot 0, so AddRef must give 1; a result of 0 or 2 would mean that
  // the count starts at the wrong place.
  EXPECT_EQ(vtable_slot(&IUnknown::AddRef), 1u);
  // Release is the last of the three inherited slots, 0 to 2, so 3 is the first number free for an
  // interface that derives directly from IUnknown.
  EXPECT_EQ(vtable_slot(&IUnknown::Release), 2u);
  // ICoreWebView2Deferral suits this check because Complete is the single method listed for it, so
  // nothing else of its own can shift the result. The value 3 shows that the interface inherits
  // from IUnknown and that no other virtual function comes before Complete. Without the base it
  // would be 0, and a virtual destructor declared ahead of it would push it further down. The same
  // holds for the other interfaces, which is why none of them may gain a virtual member that the
  // table lacks.
  EXPECT_EQ(vtable_slot(&ICoreWebView2Deferral::Complete), 3u);
}

}  // namespace
}  // namespace hx::test
