// Our Windows.Graphics.Capture declarations against the reference table of
// the system's interfaces: every method's vtable slot, every interface's
// IID and the sizes of the structs passed by value. Nothing else can check
// the ABI on a machine without the capture service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "abi_reference_win.h"
#include "capture_video/wgc_interfaces.h"

namespace hx::test {
namespace {

using namespace hx::wgc;
using abi::vtable_slot;

// Names the methods to compare with the table. A method added to the declarations needs its line
// here too, and the count in the slot test rises with it.
std::vector<abi::Declared> declared_methods() {
  return {
      HX_SLOT(IClosable, Close),
      HX_SLOT(IDirect3DDevice, Trim),
      HX_SLOT(IDirect3DSurface, get_Description),
      HX_SLOT(IDirect3DDxgiInterfaceAccess, GetInterface),
      HX_SLOT(IGraphicsCaptureItemClosedHandler, Invoke),
      HX_SLOT(IFramePoolFrameArrivedHandler, Invoke),
      HX_SLOT(IGraphicsCaptureItemInterop, CreateForWindow),
      HX_SLOT(IGraphicsCaptureItemInterop, CreateForMonitor),
      HX_SLOT(IGraphicsCaptureItem, get_DisplayName),
      HX_SLOT(IGraphicsCaptureItem, get_Size),
      HX_SLOT(IGraphicsCaptureItem, add_Closed),
      HX_SLOT(IGraphicsCaptureItem, remove_Closed),
      HX_SLOT(IDirect3D11CaptureFramePoolStatics2, CreateFreeThreaded),
      HX_SLOT(IDirect3D11CaptureFramePool, Recreate),
      HX_SLOT(IDirect3D11CaptureFramePool, TryGetNextFrame),
      HX_SLOT(IDirect3D11CaptureFramePool, add_FrameArrived),
      HX_SLOT(IDirect3D11CaptureFramePool, remove_FrameArrived),
      HX_SLOT(IDirect3D11CaptureFramePool, CreateCaptureSession),
      HX_SLOT(IDirect3D11CaptureFramePool, get_DispatcherQueue),
      HX_SLOT(IDirect3D11CaptureFrame, get_Surface),
      HX_SLOT(IDirect3D11CaptureFrame, get_SystemRelativeTime),
      HX_SLOT(IDirect3D11CaptureFrame, get_ContentSize),
      HX_SLOT(IGraphicsCaptureSession, StartCapture),
      HX_SLOT(IGraphicsCaptureSession2, get_IsCursorCaptureEnabled),
      HX_SLOT(IGraphicsCaptureSession2, put_IsCursorCaptureEnabled),
      HX_SLOT(IGraphicsCaptureSession3, get_IsBorderRequired),
      HX_SLOT(IGraphicsCaptureSession3, put_IsBorderRequired),
      HX_SLOT(IGraphicsCaptureSession5, get_MinUpdateInterval),
      HX_SLOT(IGraphicsCaptureSession5, put_MinUpdateInterval),
      HX_SLOT(IGraphicsCaptureSessionStatics, IsSupported),
  };
}

// The same 16 interfaces as in declared_methods(); a new interface belongs in both lists.
std::vector<abi::DeclaredIid> declared_iids() {
  return {
      HX_IID(IClosable),
      HX_IID(IDirect3DDevice),
      HX_IID(IDirect3DSurface),
      HX_IID(IDirect3DDxgiInterfaceAccess),
      HX_IID(IGraphicsCaptureItemClosedHandler),
      HX_IID(IFramePoolFrameArrivedHandler),
      HX_IID(IGraphicsCaptureItemInterop),
      HX_IID(IGraphicsCaptureItem),
      HX_IID(IDirect3D11CaptureFramePoolStatics2),
      HX_IID(IDirect3D11CaptureFramePool),
      HX_IID(IDirect3D11CaptureFrame),
      HX_IID(IGraphicsCaptureSession),
      HX_IID(IGraphicsCaptureSession2),
      HX_IID(IGraphicsCaptureSession3),
      HX_IID(IGraphicsCaptureSession5),
      HX_IID(IGraphicsCaptureSessionStatics),
  };
}

// HX_TEST_FIXTURES has to be a string literal, because the path is formed by joining adjacent
// literals. Each call reads the table anew, so the tests share no state.
abi::Reference read_reference() { return abi::read_reference(HX_TEST_FIXTURES "/wgc-abi.txt"); }

TEST(WgcAbi, EveryDeclaredMethodSitsInItsReferenceSlot) {
  // 30 is the number of entries in declared_methods(). A call through a COM interface goes by slot
  // number alone, so a method declared out of order would compile and then call a different
  // function.
  abi::expect_slots_match(read_reference(), declared_methods(), 30u);
}

TEST(WgcAbi, EveryReferenceMethodIsDeclared) {
  // The opposite direction: a method left out of the declarations would move every later one in
  // its interface up a slot.
  abi::expect_every_reference_method_declared(read_reference(), declared_methods());
}

// QueryInterface finds an interface by its IID alone, so one wrong digit makes it answer
// E_NOINTERFACE or hand back another interface.
TEST(WgcAbi, InterfaceIdsMatchTheReference) { abi::expect_iids_match(read_reference(), declared_iids()); }

TEST(WgcAbi, WinRtInterfacesStartAfterIInspectableAndDelegatesAfterIUnknown) {
  // Tries vtable_slot on the system's own interfaces first. IUnknown fills slots 0 to 2 and
  // IInspectable 3 to 5, which gives the 3 and 6 expected below.
  EXPECT_EQ(vtable_slot(&IUnknown::AddRef), 1u);
  EXPECT_EQ(vtable_slot(&IUnknown::Release), 2u);
  EXPECT_EQ(vtable_slot(&IInspectable::GetIids), 3u);
  EXPECT_EQ(vtable_slot(&IInspectable::GetTrustLevel), 5u);
  // Each interface's base as the table states it.
  const abi::Reference ref = read_reference();
  for (const auto& [iface, methods] : ref.slots) {
    // Starts above any real slot, so an interface listed without methods stays at 1000 and fails.
    std::size_t lowest = 1000;
    for (const auto& [method, slot] : methods) lowest = std::min(lowest, slot);
    // The first own method follows the base's last: slot 6 after IInspectable, slot 3 after
    // IUnknown, as for a delegate's Invoke. A missing base makes at() throw, which fails the test.
    EXPECT_EQ(lowest, ref.base.at(iface) == "IInspectable" ? 6u : 3u) << iface;
  }
}

TEST(WgcAbi, StructsPassedByValueHaveTheirSizes) {
  const abi::Reference ref = read_reference();
  EXPECT_EQ(sizeof(SizeInt32), ref.sizes.at("SizeInt32"));
  EXPECT_EQ(sizeof(TimeSpan), ref.sizes.at("TimeSpan"));
  EXPECT_EQ(sizeof(EventRegistrationToken), ref.sizes.at("EventRegistrationToken"));
  EXPECT_EQ(sizeof(Direct3DSurfaceDescription), ref.sizes.at("Direct3DSurfaceDescription"));
  // The size alone would not show two fields swapped. Width and Height take 4 bytes each, so
  // Format lies at 8 and, being 4 bytes itself, puts MultisampleDescription at 12.
  EXPECT_EQ(offsetof(Direct3DSurfaceDescription, Format), 8u);
  EXPECT_EQ(offsetof(Direct3DSurfaceDescription, MultisampleDescription), 12u);
  // A WinRT boolean is one byte, unlike the four-byte BOOL. A getter fills just that byte, so a
  // wider type would keep stale bytes beside it.
  EXPECT_EQ(sizeof(WinRtBool), ref.sizes.at("boolean"));
  EXPECT_EQ(sizeof(DirectXPixelFormat), 4u);
  // The same number as DXGI_FORMAT_B8G8R8A8_UNORM, since WinRT pixel formats share DXGI's values.
  EXPECT_EQ(static_cast<INT32>(DirectXPixelFormat::kB8G8R8A8UIntNormalized), 87);
}

}  // namespace
}  // namespace hx::test
