#pragma once

// Our declarations of system interfaces against a reference table of them
// (a fixture of "interface <name> <base> <iid>", "slot <n> <method>" and
// "size <struct> <bytes>" lines): the readers and checks the ABI tests share.
// Nothing else can check an ABI on a machine without the system's component.

#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hx::test::abi {

// MinGW g++ (the Itanium C++ ABI) encodes a pointer to a virtual member
// function as 1 + the byte offset of its vtable entry, with a zero
// this-adjustment in the second word.
template <typename M>
std::size_t vtable_slot(M member) {
  static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual member";
  EXPECT_EQ(words[1], 0u);
  return (words[0] - 1) / sizeof(void*);
}

inline std::string guid_text(const GUID& g) {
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

using DeclaredIid = std::pair<std::string, std::string>;  // interface, IID text

#define HX_SLOT(I, M) ::hx::test::abi::Declared{#I, #M, ::hx::test::abi::vtable_slot(&I::M)}
#define HX_IID(I) ::hx::test::abi::DeclaredIid{#I, ::hx::test::abi::guid_text(__uuidof(I))}

struct Reference {
  std::map<std::string, std::string> iid;                            // interface -> IID
  std::map<std::string, std::string> base;                           // interface -> base
  std::map<std::string, std::map<std::string, std::size_t>> slots;  // interface -> method -> slot
  std::map<std::string, std::size_t> sizes;                          // struct -> bytes
};

inline Reference read_reference(const char* path) {
  Reference ref;
  std::ifstream in(path);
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

// Every declared method sits in its reference slot; `count` of them, so a
// method left out of the list is noticed too.
inline void expect_slots_match(const Reference& ref, const std::vector<Declared>& declared, std::size_t count) {
  std::size_t checked = 0;
  for (const Declared& d : declared) {
    auto iface = ref.slots.find(d.iface);
    ASSERT_NE(iface, ref.slots.end()) << d.iface;
    auto method = iface->second.find(d.method);
    ASSERT_NE(method, iface->second.end()) << d.iface << "::" << d.method;
    EXPECT_EQ(d.slot, method->second) << d.iface << "::" << d.method;
    ++checked;
  }
  EXPECT_EQ(checked, count);
}

inline void expect_every_reference_method_declared(const Reference& ref, const std::vector<Declared>& declared) {
  std::map<std::string, std::size_t> counts;
  for (const Declared& d : declared) ++counts[d.iface];
  for (const auto& [iface, methods] : ref.slots) EXPECT_EQ(counts[iface], methods.size()) << iface;
}

inline void expect_iids_match(const Reference& ref, const std::vector<DeclaredIid>& declared) {
  ASSERT_EQ(declared.size(), ref.iid.size());
  for (const auto& [iface, iid] : declared) {
    auto expected = ref.iid.find(iface);
    ASSERT_NE(expected, ref.iid.end()) << iface;
    EXPECT_EQ(iid, expected->second) << iface;
  }
}

}  // namespace hx::test::abi
