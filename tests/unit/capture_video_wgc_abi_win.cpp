// Our Windows.Graphics.Capture declarations against the reference table of
// the system's interfaces: every method's vtable slot, every interface's
// IID and the sizes of the structs passed by value. Nothing else can check
// the ABI on a machine without the capture service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_video/wgc_interfaces.h"

namespace hx::test {
namespace {

using namespace hx::wgc;

// MinGW g++ (the Itanium C++ ABI) encodes a pointer to a virtual member
// function as 1 + the byte offset of its vtable entry.
template <typename M>
std::size_t vtable_slot(M member) {
  static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual member";
  EXPECT_EQ(words[1], 0u);
  return (words[0] - 1) / sizeof(void*);
}

std::string guid_text(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

struct Declared {
  std::string iface;
  std::string method;
  std::size_t slot;
};

#define HX_SLOT(I, M) Declared{#I, #M, vtable_slot(&I::M)}
#define HX_IID(I) std::pair<std::string, std::string>{#I, guid_text(__uuidof(I))}

std::vector<Declared> declared_methods() {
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

std::vector<std::pair<std::string, std::string>> declared_iids() {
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

struct Reference {
  std::map<std::string, std::string> iid;                            // interface -> IID
  std::map<std::string, std::string> base;                           // interface -> base
  std::map<std::string, std::map<std::string, std::size_t>> slots;  // interface -> method -> slot
  std::map<std::string, std::size_t> sizes;                          // struct -> bytes
};

Reference read_reference() {
  Reference ref;
  std::ifstream in(HX_TEST_FIXTURES "/wgc-abi.txt");
  EXPECT_TRUE(in) << "cannot read the reference table";
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "interface") {
      std::string base;
      std::string iid;
      words >> current >> base >> iid;
      ref.iid[current] = iid;
      ref.base[current] = base;
    } else if (kind == "slot") {
      std::size_t slot = 0;
      std::string method;
      words >> slot >> method;
      ref.slots[current][method] = slot;
    } else if (kind == "size") {
      std::string name;
      std::size_t bytes = 0;
      words >> name >> bytes;
      ref.sizes[name] = bytes;
    }
  }
  return ref;
}

TEST(WgcAbi, EveryDeclaredMethodSitsInItsReferenceSlot) {
  const Reference ref = read_reference();
  std::size_t checked = 0;
  for (const Declared& d : declared_methods()) {
    auto iface = ref.slots.find(d.iface);
    ASSERT_NE(iface, ref.slots.end()) << d.iface;
    auto method = iface->second.find(d.method);
    ASSERT_NE(method, iface->second.end()) << d.iface << "::" << d.method;
    EXPECT_EQ(d.slot, method->second) << d.iface << "::" << d.method;
    ++checked;
  }
  EXPECT_EQ(checked, 30u);
}

TEST(WgcAbi, EveryReferenceMethodIsDeclared) {
  const Reference ref = read_reference();
  std::map<std::string, std::size_t> declared;
  for (const Declared& d : declared_methods()) ++declared[d.iface];
  for (const auto& [iface, methods] : ref.slots) EXPECT_EQ(declared[iface], methods.size()) << iface;
}

TEST(WgcAbi, InterfaceIdsMatchTheReference) {
  const Reference ref = read_reference();
  ASSERT_EQ(declared_iids().size(), ref.iid.size());
  for (const auto& [iface, iid] : declared_iids()) {
    auto expected = ref.iid.find(iface);
    ASSERT_NE(expected, ref.iid.end()) << iface;
    EXPECT_EQ(iid, expected->second) << iface;
  }
}

TEST(WgcAbi, WinRtInterfacesStartAfterIInspectableAndDelegatesAfterIUnknown) {
  EXPECT_EQ(vtable_slot(&IUnknown::AddRef), 1u);
  EXPECT_EQ(vtable_slot(&IUnknown::Release), 2u);
  EXPECT_EQ(vtable_slot(&IInspectable::GetIids), 3u);
  EXPECT_EQ(vtable_slot(&IInspectable::GetTrustLevel), 5u);
  // Each interface's base as the table states it.
  const Reference ref = read_reference();
  for (const auto& [iface, methods] : ref.slots) {
    std::size_t lowest = 1000;
    for (const auto& [method, slot] : methods) lowest = std::min(lowest, slot);
    EXPECT_EQ(lowest, ref.base.at(iface) == "IInspectable" ? 6u : 3u) << iface;
  }
}

TEST(WgcAbi, StructsPassedByValueHaveTheirSizes) {
  const Reference ref = read_reference();
  EXPECT_EQ(sizeof(SizeInt32), ref.sizes.at("SizeInt32"));
  EXPECT_EQ(sizeof(TimeSpan), ref.sizes.at("TimeSpan"));
  EXPECT_EQ(sizeof(EventRegistrationToken), ref.sizes.at("EventRegistrationToken"));
  EXPECT_EQ(sizeof(Direct3DSurfaceDescription), ref.sizes.at("Direct3DSurfaceDescription"));
  EXPECT_EQ(offsetof(Direct3DSurfaceDescription, Format), 8u);
  EXPECT_EQ(offsetof(Direct3DSurfaceDescription, MultisampleDescription), 12u);
  EXPECT_EQ(sizeof(WinRtBool), ref.sizes.at("boolean"));
  EXPECT_EQ(sizeof(DirectXPixelFormat), 4u);
  EXPECT_EQ(static_cast<INT32>(DirectXPixelFormat::kB8G8R8A8UIntNormalized), 87);
}

}  // namespace
}  // namespace hx::test
