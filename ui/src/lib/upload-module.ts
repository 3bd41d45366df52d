// The upload module is fetched on the first file handled and kept from then on.
type UploadModule = typeof import("../stream-upload");

let loading: Promise<UploadModule> | undefined;

export function loadUploadModule(): Promise<UploadModule> {
  loading ??= import("../stream-upload").catch((failure: unknown) => {
    loading = undefined; // let the next file try again
    throw failure;
  });
  return loading;
}
