/*
 * Builds the catalog, the page tree and two objects per page in memory, then writes them out in
 * number order while noting byte offsets for the cross-reference table.
 */
#include "support/pdf.h"

#include <fmt/format.h>

namespace pebblenook::testing {

std::string make_pdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  std::string kids;
  // Page i is object 3 + 2i and its content 4 + 2i, so the second page has 5 and 6. The pushes
  // below must keep this order.
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 3 + 2 * i);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} /Contents {} 0 R >>",
                                  p.width, p.height, p.rotate, 4 + 2 * i));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", p.content.size(), p.content));
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Entries must be exactly 20 bytes, hence the ten-digit padding and the space before the line
  // feed.
  for (size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

}  // namespace pebblenook::testing
