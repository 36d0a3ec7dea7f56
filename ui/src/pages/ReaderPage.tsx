// The reader: a whole-window article over the library, which stays as it was underneath.
import { deferred } from "../components/deferred";
import { useActions } from "../app/actions/useLibraryActions";
import { useOverlays } from "../app/AppState";

const Reader = deferred(() => import("../components/reader/Reader").then((m) => m.Reader));

export function ReaderPage() {
  const { reading } = useOverlays();
  const actions = useActions();
  if (!reading) return null;
  return <Reader key={reading.id} item={reading} close={(p, done) => actions.closeReader(reading, p, done)} />;
}
