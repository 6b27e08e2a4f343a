// The identity windres links into every Windows executable: icon group, version resource and
// application manifest, read back from this test program itself.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Reads one text from the version resource in `block`, or an empty string when it is missing or
// has no length. The value points into `block`, so it is copied before returning.
std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // Language 0000 is neutral and code page 04b0 is 1200, UTF-16; strings stored under another pair
  // are not found.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!::VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return L"";
  // The length counts the terminating null: 6 for "3.1.1", of which 5 are kept.
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(Win32Identity, IconGroupVersionAndManifestAreLinkedIn) {
  // A null module means the running program's own file.
  EXPECT_NE(::FindResourceW(nullptr, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
  EXPECT_NE(::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);      // RT_MANIFEST

  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, 1u << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (3u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionLS, 1u << 16);

  EXPECT_EQ(version_string(block, L"CompanyName"), L"nuvexa");
  EXPECT_EQ(version_string(block, L"FileDescription"), L"Tavelo Player");
  EXPECT_EQ(version_string(block, L"FileVersion"), L"3.1.1");
  EXPECT_EQ(version_string(block, L"ProductName"), L"Tavelo Player");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"3.1.1");
}

}  // namespace
