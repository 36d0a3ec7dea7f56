import type { ReactNode } from "react";
import { ActionsContext, useLibraryActions } from "../app/actions/useLibraryActions";
import { AppStateContext, useAppStateRoot } from "../app/AppState";

function WithActions({ children }: { children: ReactNode }) {
  return <ActionsContext value={useLibraryActions()}>{children}</ActionsContext>;
}

/** The window's shared state and its actions, for rendering the hooks and pages that use them. */
export function AppStateWrapper({ children }: { children: ReactNode }) {
  return (
    <AppStateContext value={useAppStateRoot()}>
      <WithActions>{children}</WithActions>
    </AppStateContext>
  );
}
