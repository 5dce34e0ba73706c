// Our environment-options object and handler objects as the runtime uses
// them: through QueryInterface, reference counts and CoTaskMem strings.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/win_text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/environment_options.h"
#include "test_host.h"

namespace hx::test {
namespace {

// Exercises the COM objects that the program hands to WebView2, calling them through interface
// pointers as a client would. Each options test builds an object with make_environment_options and
// then queries it or reads its state back through getters. Strings go through take, which copies
// the text and frees the CoTaskMem buffer. Ownership is the common thread: returned strings, the
// scheme array and the references inside it belong to the caller. The last test covers a callback
// object, whose captured state must live until its last reference is gone.
std::wstring take(LPWSTR raw) {
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  return raw != nullptr ? std::wstring(raw) : std::wstring(L"<null>");
}

TEST(WebView2Options, ShellOptionsCarryTheBrowserArgumentsLanguageAndMinimumVersion) {
  // The variable must be set before shell_environment_options runs, because that call reads it
  // into the struct.
  ScopedEnv args(kBrowserArgsVariable, "--use-fake-ui-for-media-stream --lang=ru");
  auto options = win32::make_environment_options(win32::shell_environment_options());
  LPWSTR value = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&value), S_OK);
  EXPECT_EQ(take(value), L"--use-fake-ui-for-media-stream --lang=ru");
  ASSERT_EQ(options->get_Language(&value), S_OK);
  EXPECT_EQ(take(value), L"ru");
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&value), S_OK);
  EXPECT_EQ(take(value), L"110.0.1587.40");
  // Starts as TRUE so that the FALSE below can only come from the getter.
  BOOL sso = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, FALSE);
}

TEST(WebView2Options, AnUnsetVariableGivesNoArguments) {
  ScopedEnv args(kBrowserArgsVariable, std::nullopt);
  EXPECT_EQ(win32::shell_environment_options().additional_browser_arguments, L"");
}

TEST(WebView2Options, PutThenGetAndNullClears) {
  auto options = win32::make_environment_options({});
  ASSERT_EQ(options->put_Language(L"ru-RU"), S_OK);
  LPWSTR value = nullptr;
  ASSERT_EQ(options->get_Language(&value), S_OK);
  EXPECT_EQ(take(value), L"ru-RU");
  // A null put still leaves a successful get with an empty string. take turns a null pointer into
  // "<null>", so the comparison tells the two apart.
  ASSERT_EQ(options->put_Language(nullptr), S_OK);
  ASSERT_EQ(options->get_Language(&value), S_OK);
  EXPECT_EQ(take(value), L"");
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

TEST(WebView2Options, QueryInterfaceAnswersOnlyWhatItImplements) {
  auto options = win32::make_environment_options({});
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(options->QueryInterface(__uuidof(IUnknown), unknown.out_void()), S_OK);
  // The casts to void* compare raw addresses, which shows that IUnknown and the options interface
  // share one pointer.
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(options.get()));
  ComPtr<ICoreWebView2EnvironmentOptions> again;
  ASSERT_EQ(unknown.query(again), S_OK);
  EXPECT_EQ(again.get(), options.get());
  // The scheme registrations live on the fourth options interface.
  ComPtr<ICoreWebView2EnvironmentOptions4> newer;
  EXPECT_EQ(options.query(newer), S_OK);
  EXPECT_TRUE(newer);
  ComPtr<IUnknown> other;
  // A refused query must also leave the output null, or the ComPtr would later release a pointer
  // it never owned.
  EXPECT_EQ(options->QueryInterface(__uuidof(ICoreWebView2Settings), other.out_void()), E_NOINTERFACE);
  EXPECT_FALSE(other);
  // One reference of ours and the three taken above.
  EXPECT_EQ(options->AddRef(), 5u);
  // Undoes the AddRef above, so the four ComPtrs still release exactly what they hold.
  EXPECT_EQ(options->Release(), 4u);
}

TEST(WebView2Options, TheShellsSchemeIsRegisteredSecureWithAHost) {
  const Config config = make_config();
  auto options = win32::make_environment_options(win32::shell_environment_options(config));
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  ASSERT_EQ(options.query(schemes), S_OK);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** listed = nullptr;
  ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &listed), S_OK);
  // This deleter frees only the array block; the reference held in each element needs its own
  // release.
  std::unique_ptr<ICoreWebView2CustomSchemeRegistration*, decltype(&CoTaskMemFree)> array(listed, &CoTaskMemFree);
  ASSERT_EQ(count, 1u);
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme(listed[0]);
  LPWSTR name = nullptr;
  ASSERT_EQ(scheme->get_SchemeName(&name), S_OK);
  EXPECT_EQ(take(name), L"halvex");
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  EXPECT_EQ(scheme->get_TreatAsSecure(&secure), S_OK);
  EXPECT_EQ(scheme->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  UINT32 origins = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(scheme->GetAllowedOrigins(&origins, &names), S_OK);
  std::vector<std::wstring> got;
  // Each origin is a separate allocation that take frees, so the array itself can go only after
  // the loop has read it.
  for (UINT32 i = 0; i < origins; ++i) got.push_back(take(names[i]));
  CoTaskMemFree(names);
  ASSERT_EQ(got.size(), config.service_hosts.size());
  EXPECT_EQ(got.front(), L"https://" + widen(config.service_hosts.front()));
}

TEST(WebView2Handlers, InvokeRunsTheFunctionAndReleaseEndsIt) {
  // Moving this pointer into the lambda leaves the callback as sole owner, so watch expires
  // exactly when the lambda is destroyed.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  HRESULT seen = E_FAIL;
  {
    auto handler = win32::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&seen, alive = std::move(alive)](HRESULT hr, ICoreWebView2Environment* env) {
          seen = hr;
          // S_OK comes back only for a null environment, so the result of Invoke checks the second
          // argument and the return path together.
          return env == nullptr ? S_OK : E_UNEXPECTED;
        });
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> asked;
    ASSERT_EQ(handler.query(asked), S_OK);
    EXPECT_EQ(asked->Invoke(E_ABORT, nullptr), S_OK);
    EXPECT_EQ(seen, E_ABORT);
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace hx::test
