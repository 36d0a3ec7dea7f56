#pragma once
// A Markdown body as plain prose, and the one text by which the semantic index embeds an item.
#include <string>
#include <string_view>

namespace pebblenook {

// Paragraphs of running text separated by blank lines: code, tables, headings and picture lines
// become paragraph breaks, list and quote marks go, links keep only their text, and every "*", "_"
// and "`" is deleted. The result is not trimmed. Pure; any text is valid input.
std::string markdown_to_plain(std::string_view markdown);

// "title: {title} | text: {parts}" where the parts are the non-blank trimmed description, note,
// tags (dashes as spaces), plain body and ocr text joined with ". " and cut to 2000 characters.
// The empty text when there is neither title nor part.
std::string item_embedding_text(std::string_view title, std::string_view description, std::string_view note,
                                std::string_view tags, std::string_view content, std::string_view ocr);

}  // namespace pebblenook
