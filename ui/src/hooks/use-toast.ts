// The component library's toast store: a small list that any part could add to.
// Nothing on the page raises a toast today; the host stays mounted and empty.
import * as React from "react";

export interface ToastEntry {
  id: string;
  title?: React.ReactNode;
  description?: React.ReactNode;
  variant?: "default" | "destructive";
}

const LIMIT = 1;
let toasts: ToastEntry[] = [];
const listeners = new Set<(next: ToastEntry[]) => void>();
let counter = 0;

function publish(next: ToastEntry[]) {
  toasts = next;
  listeners.forEach((listener) => listener(toasts));
}

export function toast(entry: Omit<ToastEntry, "id">) {
  const id = String(++counter);
  publish([{ ...entry, id }, ...toasts].slice(0, LIMIT));
  return { id, dismiss: () => dismiss(id) };
}

export function dismiss(id?: string) {
  publish(id === undefined ? [] : toasts.filter((entry) => entry.id !== id));
}

export function useToast() {
  const [state, setState] = React.useState(toasts);
  React.useEffect(() => {
    listeners.add(setState);
    return () => {
      listeners.delete(setState);
    };
  }, []);
  return { toasts: state, toast, dismiss };
}
