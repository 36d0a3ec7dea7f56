import { useShownToastState, useToastsState } from "../app/AppState";
import { ToastView } from "../components/ToastView";

/** The toast shown now; only this redraws when a toast comes, changes or goes. */
export function ShownToast({ raised }: { raised: boolean }) {
  const { hide } = useToastsState();
  return <ToastView toast={useShownToastState()} raised={raised} onHide={hide} />;
}
