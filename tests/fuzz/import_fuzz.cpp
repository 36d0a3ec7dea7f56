// Import files of every kind: the first byte picks the reader (recognition first, or one reader
// directly), the rest is the text.
#include "fuzz/fuzz_target.h"
#include "import/csv_import.h"
#include "import/import_file.h"
#include "import/kindle_clippings.h"
#include "markdown/item_file.h"

namespace pebblenook::fuzz {

// Checks the import readers against arbitrary text. The first byte modulo 4 chooses how the rest
// is read, and the seeds carry that same byte in front, so the two numberings have to change
// together. With 0 the text goes through parse_import_file and each entry it returns is checked.
// With 1 to 3 one reader is called directly and its result dropped, so those runs only catch
// crashes and hangs.
std::vector<std::string> seeds() {
  return {
      std::string("\0", 1) +
          "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><H3>Work Stuff</H3>\n<DL><DT><A HREF=\"https://e.com/a\" "
          "ADD_DATE=\"86400\" TAGS=\"x,y\">A &amp; B</A>\n<DD>note &#x41;\n</DL><DT><H3>Bookmarks bar</H3><DL><dl>"
          "<a href= 'http://e.com' add_date=-9223372036854775808 tags=\"&#35;A,b\">t</a><dd>x</DL></DL>",
      std::string("\1", 1) + "<dl><h3>unread</h3><dl><a href=https://e.com/x>x</a></dl></dl>",
      std::string("\2", 1) +
          "Title,URL,Time Added,Tags,Status,Folder,Starred\n\"q,\"\"x\"\"\",https://e.com/,86400,a|b,archive,My "
          "Reading,yes\n,,\nx,https://e.com/2,2020-01-02,,,starred,",
      std::string("\2", 1) +
          "Highlight,Book Title,Book Author,Note,Tags,Highlighted at,Document tags\nh,b,a,n,\"t,u\",2021-06-01,v\n",
      std::string("\3", 1) +
          "Book (Author)\r\n- Your Highlight on page 3 | Location 10-12 | Added on Friday, 5 January 2018 10:07:03 "
          "PM\r\n\r\ntext\r\n==========\r\nBook (Author)\n- Your Note | Added on 5 January 2018 12:00 AM\n\nnote\n==========",
  };
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  using namespace pebblenook::import;
  // An empty input has no choosing byte, and size - 1 would wrap round to a huge length.
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Whatever the byte, it lands on a reader: 6 gives 2 (CSV), 255 gives 3 (Kindle).
  switch (data[0] % 4) {
    case 0:
      for (const ImportEntry& entry : parse_import_file(text)) {
        fuzz::require(entry.kind == "quote" || entry.url.starts_with("http://") || entry.url.starts_with("https://"),
                      "only highlights and web addresses are kept");
        // Normalising a second time must change nothing, which shows that the tags were already in
        // their final form.
        fuzz::require(normalize_tags(entry.tags) == entry.tags, "tags are normalised");
        fuzz::require(entry.status.empty() || entry.status == "read" || entry.status == "unread", "a known status");
      }
      break;
    case 1: read_bookmark_html(text); break;
    case 2: read_csv_import(text); break;
    default: read_kindle_clippings(text); break;
  }
  return 0;
}
