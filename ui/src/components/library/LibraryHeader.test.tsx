import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import de from "../../locales/de";
import { emptyFilter } from "../../lib/filter";
import { setActiveLanguage } from "../../lib/i18n";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { Filter, ParsedSearch } from "../../lib/types";
import { installFakeTransport } from "../../test/fakeTransport";
import { LibraryHeader, type LibraryHeaderProps } from "./LibraryHeader";

afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
  setActiveLanguage("en");
});

function header(filter: Partial<Filter>, extra: Partial<LibraryHeaderProps> = {}) {
  const props: LibraryHeaderProps = {
    filter: { ...emptyFilter, ...filter },
    stats: null,
    spaces: [],
    openedSearch: "",
    tagCounts: [],
    swatches: [],
    count: 0,
    hasMore: false,
    view: "grid",
    setView: () => {},
    meaningOn: false,
    spaceNameOpen: false,
    setSpaceNameOpen: () => {},
    update: () => {},
    navigate: () => {},
    saveSpace: () => {},
    tabs: [],
    ...extra,
  };
  return render(<LibraryHeader {...props} />);
}

describe("LibraryHeader", () => {
  const parsed = (p: Partial<ParsedSearch>) =>
    installFakeTransport({
      parse_search: () => ({ words: "", kind: "", tag: "", site: "", when: "", favorite: false, unread: false, ...p }),
    });

  it.each([
    ["en", {}, { words: "sourdough" }, "Digging through for “sourdough”"],
    ["de", de, { words: "sourdough" }, "Durchsuche nach „sourdough“"],
    ["de", de, { tag: "baking", words: "rye" }, "Durchsuche#bakingnach „rye“"],
  ])("explains the search in %s with single spaces between words", async (code, table, answer, text) => {
    setActiveLanguage(code, table);
    parsed(answer);
    header({ query: "typed" });
    const group = await screen.findByRole("group", {
      name: code === "en" ? "Filters from your search" : (de["Filters from your search"] as string),
    });
    await waitFor(() => expect(group.textContent).toBe(text));
    expect(group.textContent).not.toMatch(/ {2}/);
  });

  it("shows the space name field for a view made by a typed search alone", async () => {
    parsed({ words: "sourdough" });
    header({ query: "sourdough" }, { spaceNameOpen: true });
    expect(await screen.findByPlaceholderText("Name this space…")).toBeTruthy();
  });
});
