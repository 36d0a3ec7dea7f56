#pragma once
// The first pages of a PDF held in memory, rendered to PNG pictures of a given width.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook {

// One PNG per rendered page in page order: at most max_pages pages, each exactly width pixels wide
// with its height in proportion, drawn on white. A document without pages gives an empty list;
// bytes that are not a readable PDF, a PDF that needs a password, or any page that cannot be
// rendered fail the whole call.
Result<std::vector<std::string>> pdf_pages(std::string_view pdf, int32_t max_pages, uint32_t width);

}  // namespace pebblenook
