// The CRC of real files, read one at a time through the platform.
#include "reading/file_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "support/reference_crc.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::RandomText;

// The table-driven reference, independent of the folding kernels and of the
// joining of chunk CRCs.
std::uint16_t ReferenceCrc(std::string_view s) {
  // The length is passed explicitly, so zero bytes in random contents do not end the sum early.
  return UpdateCrcTable(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(ComputeFileCrcTest, RealFilesThroughThePlatform) {
  testing::TestPlatform test;
  const auto folder = test.CurrentFolder('C');
  struct Case {
    std::string name;
    std::string contents;
  };
  // Besides no bytes at all and a short text, the sizes are 2^14 and one byte more, so an error at
  // that boundary shows.
  const std::vector<Case> cases = {
      {"EMPTY.TXT", ""},
      {"CHECK.TXT", "123456789"},
      {"EXACT.BIN", RandomText(16384, 1)},
      {"ONEMORE.BIN", RandomText(16385, 2)},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the contents are on disk
    // before the CRC is read.
    std::ofstream(folder / c.name, std::ios::binary) << c.contents;
    EXPECT_EQ(ComputeFileCrc(test.platform(), c.name), ReferenceCrc(c.contents)) << c.name;
    EXPECT_EQ(ComputeFileCrc(test.platform(), "C:\\WORK\\" + c.name), ReferenceCrc(c.contents))
        << c.name;
  }
  // A fixed value, which still fails if the reference and the code under test go wrong alike; it
  // needs the file the loop wrote.
  EXPECT_EQ(CrcText(ComputeFileCrc(test.platform(), "CHECK.TXT")).View(), "31C3");
}

TEST(ComputeFileCrcTest, MissingFileStopsWithCodeTwo) {
  testing::TestPlatform test;
  try {
    ComputeFileCrc(test.platform(), "C:\\WORK\\NONE.TXT");
    // Reached only when nothing was thrown; FAIL also returns from the test.
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code, dos_error::kFileNotFound);
    EXPECT_EQ(e.location, "C:\\WORK\\NONE.TXT");
  }
}

}  // namespace
}  // namespace velt
