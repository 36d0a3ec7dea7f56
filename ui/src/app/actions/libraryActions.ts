// Saving into the library, and the jobs over the whole library: import, export, folder, link check.
import { api, shell } from "../../lib/api";
import { t } from "../../lib/i18n";
import { refreshLibraryRoot } from "../../lib/library-root";
import type { Page } from "../../lib/pages";
import type { Filter } from "../../lib/types";
import type { ActionBase } from "./shared";

export interface LibraryDeps extends ActionBase {
  intoCollection: (id: string) => Promise<void>;
  goToFilter: (part: Partial<Filter>) => void;
  setPage: (page: Page) => void;
  setOpenId: (id: string | null) => void;
  setImported: (imported: boolean) => void;
  getLinkProgress: () => string;
  setLinkProgress: (progress: string) => void;
}

export function libraryActions(d: LibraryDeps) {
  const { store, show, fail } = d;
  return {
    async saveFiles(files: File[]) {
      for (const file of files) {
        try {
          const out = await api.saveImage(await file.arrayBuffer(), file.name || t("Image"));
          await d.intoCollection(out.id);
        } catch (err) {
          fail(err);
        }
      }
    },

    async saveLink(url: string, picture: boolean) {
      show(t("Saving link…"), { icon: "link" });
      try {
        const out = picture ? await api.saveImageUrl(url) : await api.saveUrl(url);
        await d.intoCollection(out.id);
      } catch (err) {
        fail(err);
      }
    },

    /** Answers whether the note was saved, so the composer keeps its text when it was not. */
    async saveNote(text: string) {
      try {
        const out = await api.createNote(text);
        await d.intoCollection(out.id);
        return true;
      } catch (err) {
        fail(err);
        return false;
      }
    },

    importFile: async () => {
      try {
        const r = await api.importFile();
        if (!r) return;
        const [n, skipped, tagsCut = 0] = r;
        const counted = skipped ? t("Imported {n} items · {skipped} already saved", { n, skipped }) : t("Imported {n} items", { n });
        const cut = tagsCut ? ` · ${t("{n} kept only their first 500 tags of up to 100 characters", { n: tagsCut })}` : "";
        show(counted + cut, { icon: "download" });
        if (n > 0) d.setImported(true);
        void store.reload(true);
      } catch (err) {
        fail(err);
      }
    },

    exportLibrary: async (format: "html" | "json") => {
      try {
        const n = await api.exportLibrary(format);
        if (n !== null && n !== undefined) show(t("Exported {n} items", { n }), { icon: "upload" });
      } catch (err) {
        fail(err);
      }
    },

    exportHighlights: async () => {
      try {
        const r = await api.exportHighlights();
        if (!r) return;
        const [n, folder] = r;
        if (n > 0)
          show(t("Exported highlights from {n} sources", { n }), {
            icon: "highlighter",
            action: { label: t("Show"), run: () => void shell.revealItem(folder).catch(fail) },
          });
        else show(t("No highlights yet"), { icon: "highlighter" });
      } catch (err) {
        fail(err);
      }
    },

    changeLibraryFolder: async () => {
      try {
        const dir = await api.pickLibraryDir();
        if (!dir) return;
        await api.setLibraryDir(dir);
        await refreshLibraryRoot(api.libraryDir);
        d.setPage("library");
        d.setOpenId(null);
        void store.reload(false);
        show(t("Library folder changed"), { icon: "folder-open" });
      } catch (err) {
        fail(err);
      }
    },

    checkLinks: async () => {
      if (d.getLinkProgress()) return;
      d.setLinkProgress("…");
      show(t("Checking your saved links…"), { icon: "network" });
      try {
        const r = await api.checkLinks();
        if (r.offline) fail(t("You seem to be offline, so nothing was checked"));
        else if (r.broken > 0)
          show(t("{n} broken links found · saved copies still work", { n: r.broken }), {
            icon: "link-2-off",
            action: { label: t("Show"), run: () => d.goToFilter({ broken: true }) },
          });
        else show(t("All {n} links still work", { n: r.total }), { icon: "circle-check" });
        void store.reload(true);
      } catch (err) {
        fail(err);
      } finally {
        d.setLinkProgress("");
      }
    },
  };
}
