// The toolbar of a selection on the library page: tags, favourite, read later, collections, trash.
import { deferred } from "../components/deferred";
import { useActions } from "../app/actions/useLibraryActions";
import { useItemFocus, useLib, useNavigation } from "../app/AppState";
import { useCollectionMenu } from "../app/useCollectionMenu";
import { parseTagEdit } from "../lib/controls";

const SelectionToolbar = deferred(() => import("../components/controls/SelectionToolbar").then((m) => m.SelectionToolbar));

export function SelectionBar() {
  const lib = useLib();
  const { page } = useNavigation();
  const { selection, setSelection } = useItemFocus();
  const actions = useActions();
  const collectionMenu = useCollectionMenu();
  if (page !== "library" || selection.size === 0) return null;

  const ids = [...selection];
  return (
    <SelectionToolbar
      items={lib.items.filter((i) => selection.has(i.id))}
      onTags={(text) => {
        const { add, remove } = parseTagEdit(text);
        void actions.bulk(ids, { add_tags: add.join(" "), remove_tags: remove.join(" ") }, "Tags updated");
      }}
      onFavorite={(favorite) => void actions.bulk(ids, { favorite }, favorite ? "Added to favorites" : "Removed from favorites")}
      onReadLater={(status) => void actions.bulk(ids, { status }, status === "unread" ? "Added to Read later" : "Marked as read")}
      onAddTo={(el) => {
        const r = el.getBoundingClientRect();
        collectionMenu.openAt(ids, r.left, collectionMenu.above(r.top));
      }}
      onDelete={() => void actions.bulkTrash(ids)}
      onClear={() => setSelection(new Set())}
    />
  );
}
