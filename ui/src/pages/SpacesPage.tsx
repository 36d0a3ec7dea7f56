// Spaces: saved searches and collections as cards; a tile makes a new one.
import { SpaceCards } from "../components/spaces/SpaceCards";
import { useActions } from "../app/actions/useLibraryActions";
import { useLib, useNavigation } from "../app/AppState";
import { t } from "../lib/i18n";
import { TabbedHeader } from "./TabbedHeader";

export function SpacesPage() {
  const lib = useLib();
  const { renamingSpace } = useNavigation();
  const actions = useActions();
  return (
    <>
      <TabbedHeader
        current="spaces"
        onChoose={(tab) => actions.navigate(tab)}
        title={t("Spaces")}
        subtitle={t("Collections you fill by hand, and searches you saved.")}
      />
      <div className="min-h-0 flex-1 overflow-y-auto px-8 pt-2 pb-10 max-[560px]:px-4">
        <SpaceCards
          spaces={lib.spaces}
          renaming={renamingSpace}
          open={actions.openSpace}
          menu={actions.spaceMenu}
          rename={(space, name) => void actions.renameSpace(space, name)}
          newSpace={actions.newSpaceMenu}
        />
      </div>
    </>
  );
}
