// The entries of the item, trash-item, selection, collection and More menus.
import {
  Archive,
  BookOpen,
  BookmarkCheck,
  BookmarkPlus,
  Braces,
  Copy,
  ExternalLink,
  FileText,
  Folder,
  FolderInput,
  FolderMinus,
  FolderOpen,
  FolderPlus,
  Globe,
  Hash,
  Highlighter,
  Download,
  Link,
  MousePointerClick,
  Network,
  PanelRightOpen,
  Star,
  Shovel,
  Tags,
  Trash2,
  Undo2,
  WandSparkles,
  Signpost,
} from "lucide-react";
import { folderName } from "../lib/actions";
import { articleMinutes, wordCount } from "../lib/reader";
import { selectionFlags } from "../lib/controls";
import { archiveLink } from "../lib/helpers";
import { t } from "../lib/i18n";
import { api } from "../lib/api";
import type { Item, Space } from "../lib/types";
import type { MenuEntry } from "../components/controls/ActionMenu";
import type { LibraryActions } from "./actions/useLibraryActions";

export function trashItemMenu(item: Item, a: LibraryActions): MenuEntry[] {
  return [
    { label: t("Restore"), icon: Undo2, run: () => void a.restore(item.id) },
    "divider",
    { label: t("Delete forever"), icon: Trash2, danger: true, confirm: t("Click again to delete forever"), run: () => void a.purge(item) },
  ];
}

export function itemMenu(
  item: Item,
  a: LibraryActions,
  ctx: { collection?: Space; fail: (e: unknown) => void; openCollectionMenu: (ids: string[]) => void },
): MenuEntry[] {
  const out: MenuEntry[] = [
    { label: t("Open"), icon: PanelRightOpen, hint: "Enter", run: () => a.openItem(item) },
    { label: t("Down the pebble hole"), icon: Shovel, hint: "H", run: () => a.startTrail(item) },
  ];
  if (item.kind === "bookmark" && wordCount(item) > 150)
    out.push({
      label: t("Read article · {minutes} min", { minutes: articleMinutes(item) }),
      icon: BookOpen,
      run: () => a.openReader(item),
    });
  if (item.kind === "pdf" && item.file_path) out.push({ label: t("Open PDF"), icon: FileText, run: () => a.openAttachment(item) });
  if (item.kind === "bookmark" || item.kind === "pdf")
    out.push(
      item.status === "unread"
        ? { label: t("Mark as read"), icon: BookmarkCheck, hint: "R", run: () => a.readLater(item) }
        : { label: t("Read later"), icon: BookmarkPlus, hint: "R", run: () => a.readLater(item) },
    );
  if (item.url) {
    out.push({ label: t("Open original"), icon: ExternalLink, run: () => a.openUrl(item.url) });
    out.push({ label: t("Copy link"), icon: Link, run: () => void a.copy(item.url, t("Link copied")) });
  }
  if (item.content && item.kind !== "bookmark")
    out.push({
      label: item.kind === "quote" ? t("Copy quote") : t("Copy text"),
      icon: Copy,
      run: () => void api.get(item.id).then((full) => a.copy(full.content, t("Copied")), ctx.fail),
    });
  if (item.link_status === "broken")
    out.push({ label: t("Open archived copy"), icon: Archive, run: () => a.openUrl(archiveLink(item.url)) });
  out.push({
    label: item.favorite ? t("Remove from favorites") : t("Add to favorites"),
    icon: Star,
    hint: "F",
    run: () => a.favourite(item),
  });
  out.push({ label: t("Add to collection…"), icon: FolderPlus, run: () => ctx.openCollectionMenu([item.id]) });
  const c = ctx.collection;
  if (c && item.spaces?.includes(c.id))
    out.push({
      label: t("Remove from “{name}”", { name: c.name }),
      icon: FolderMinus,
      run: () => void a.removeFromCollection([item.id], c, false),
    });
  out.push({ label: t("Select"), icon: MousePointerClick, hint: "Ctrl click", run: () => a.select(item, false) });
  if (item.domain)
    out.push({ label: t("More from {site}", { site: item.domain }), icon: Globe, run: () => a.filterPart({ query: item.domain }, false) });
  for (const tag of item.tags.split(/\s+/).filter(Boolean).slice(0, 3))
    out.push({ label: t("Show #{tag}", { tag }), icon: Hash, run: () => a.filterPart({ tag }) });
  out.push("divider", { label: t("Move to Trash"), icon: Trash2, danger: true, hint: "Del", run: () => void a.moveToTrash(item) });
  return out;
}

export function selectionMenu(
  items: Item[],
  a: LibraryActions,
  ctx: { collection?: Space; openCollectionMenu: (ids: string[]) => void },
): MenuEntry[] {
  const ids = items.map((i) => i.id);
  const { allFavorite, allUnread } = selectionFlags(items);
  const out: MenuEntry[] = [
    allFavorite
      ? { label: t("Remove from favorites"), icon: Star, run: () => void a.bulk(ids, { favorite: false }, "Removed from favorites") }
      : { label: t("Add to favorites"), icon: Star, run: () => void a.bulk(ids, { favorite: true }, "Added to favorites") },
    allUnread
      ? { label: t("Mark as read"), icon: BookmarkCheck, run: () => void a.bulk(ids, { status: "read" }, "Marked as read") }
      : { label: t("Read later"), icon: BookmarkPlus, run: () => void a.bulk(ids, { status: "unread" }, "Added to Read later") },
    { label: t("Add to collection…"), icon: FolderPlus, run: () => ctx.openCollectionMenu(ids) },
  ];
  const c = ctx.collection;
  if (c)
    out.push({
      label: t("Remove from “{name}”", { name: c.name }),
      icon: FolderMinus,
      run: () => void a.removeFromCollection(ids, c, true),
    });
  out.push("divider", {
    label: t("Move {n} items to Trash", { n: ids.length }),
    icon: Trash2,
    danger: true,
    run: () => void a.bulkTrash(ids),
  });
  return out;
}

export function collectionMenu(ids: string[], collections: Space[], a: LibraryActions): MenuEntry[] {
  const out: MenuEntry[] = collections.map((c) => ({ label: c.name, icon: Folder, run: () => void a.addToCollection(ids, c) }));
  if (out.length) out.push("divider");
  out.push({ label: t("New collection…"), icon: FolderPlus, run: () => void a.newCollection(ids) });
  return out;
}

export function moreMenu(
  a: LibraryActions,
  ctx: { linkProgress: string; libraryDir: string; openRules?: () => void; openGuide?: () => void },
): MenuEntry[] {
  return [
    { label: t("Import bookmarks or highlights…"), icon: Download, run: () => void a.importFile() },
    ...exportEntries(a),
    "divider",
    ctx.linkProgress
      ? { label: t("Checking links {progress}", { progress: ctx.linkProgress }), icon: Network, run: () => {} }
      : { label: t("Check for broken links"), icon: Network, run: () => void a.checkLinks() },
    ...(ctx.openRules ? [{ label: t("Auto-tag rules"), icon: WandSparkles, run: ctx.openRules }] : []),
    { label: t("Manage tags"), icon: Tags, run: () => a.openTags() },
    "divider",
    ...libraryEntries(a, ctx.libraryDir, ctx.openGuide),
  ];
}

export function exportEntries(a: LibraryActions): MenuEntry[] {
  return [
    { label: t("Export bookmarks (.html)"), icon: Globe, run: () => void a.exportLibrary("html") },
    { label: t("Export everything as JSON"), icon: Braces, run: () => void a.exportLibrary("json") },
    { label: t("Export highlights as Markdown…"), icon: Highlighter, run: () => void a.exportHighlights() },
  ];
}

export function libraryEntries(a: LibraryActions, libraryDir: string, openGuide?: () => void): MenuEntry[] {
  return [
    {
      label: t("Show “{folder}” folder", { folder: folderName(libraryDir) }),
      icon: FolderOpen,
      run: () => void api.openLibraryFolder().catch(() => {}),
    },
    { label: t("Change library folder…"), icon: FolderInput, run: () => void a.changeLibraryFolder() },
    ...(openGuide ? [{ label: t("Setup guide…"), icon: Signpost, run: openGuide }] : []),
  ];
}
