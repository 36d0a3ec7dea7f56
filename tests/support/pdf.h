#pragma once
// Small PDF files for tests, with a correct cross-reference table.
#include <string>
#include <vector>

namespace pebblenook::testing {

struct PdfPage {
  double width = 200;   // points
  double height = 100;  // points
  int rotate = 0;
  std::string content = "0 0 0 rg 0 0 50 50 re f";  // a black square at the bottom left
};

std::string make_pdf(const std::vector<PdfPage>& pages);

}  // namespace pebblenook::testing
