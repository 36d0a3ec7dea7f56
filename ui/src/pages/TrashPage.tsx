// The trash: a click restores a card; the header empties the whole trash.
import { EmptyState } from "../components/cards/EmptyStates";
import { EmptyTrashButton } from "../components/library/PageHeader";
import { useActions } from "../app/actions/useLibraryActions";
import { useNavigation, useStatus } from "../app/AppState";
import { t } from "../lib/i18n";
import { ItemGrid } from "./ItemGrid";
import { TabbedHeader } from "./TabbedHeader";

export function TrashPage() {
  const { setPage } = useNavigation();
  const { trashItems } = useStatus();
  const actions = useActions();
  return (
    <>
      {/* The library's header in trash mode: the same tabs, none of them current. */}
      <TabbedHeader
        current={null}
        onChoose={actions.navigate}
        title={t("Trash")}
        subtitle={t("Click an item to restore it. Items stay here until you empty the trash.")}
        onBack={() => setPage("library")}
        right={trashItems.length > 0 ? <EmptyTrashButton onEmpty={() => void actions.emptyTrash()} /> : undefined}
      />
      <ItemGrid
        items={trashItems}
        trash
        lead={[]}
        hasMore={false}
        empty={<EmptyState title={t("Trash is empty")} subtitle={t("Deleted items wait here until you empty the trash.")} ears />}
      />
    </>
  );
}
