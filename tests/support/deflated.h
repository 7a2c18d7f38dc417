#pragma once
// Bytes as one zlib stream at level 6, as the server sends the all-stock
// report.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace varnel::test {

inline std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                      uLong(bytes.size()), 6),
            Z_OK);
  out.resize(size);
  return out;
}

}  // namespace varnel::test
