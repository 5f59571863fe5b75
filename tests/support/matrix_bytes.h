// The trainer tests' view of the shared matrix fixtures: the expected XDR file of a model and
// its texts, and the date mask for files written by a real run.
#pragma once

#include <optional>
#include <string>

#include "matrix_fixtures.h"

namespace seqtally_test {

inline constexpr char kTestDate[] = "2024.03.05 07:08:09";

// The values (DCIP .. CNTM; coding families hold their three frames) and the texts of a file.
struct ExpectedMatrix : fixtures::ModelValues {
  std::optional<std::string> name, author, copyright, note;
  std::string date = kTestDate;
};

inline std::string matrix_file(const ExpectedMatrix& m) {
  return fixtures::trainer_file(fixtures::Encoding::kXdr, m,
                                {m.name, m.author, m.copyright, m.note, m.date});
}

inline ExpectedMatrix worked_example() {
  ExpectedMatrix m;
  static_cast<fixtures::ModelValues&>(m) = fixtures::worked_example();
  return m;
}

inline std::string mask_date(std::string file, const std::string& date = kTestDate) {
  return fixtures::mask_date(std::move(file), date);
}

}  // namespace seqtally_test
