import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom's Blob cannot hand out its bytes directly, and it has no object URLs.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}
export const objectUrls = new Map<string, Blob>();
URL.createObjectURL = (blob: Blob) => {
  const url = `blob:reeltwine/${objectUrls.size + 1}`;
  objectUrls.set(url, blob);
  return url;
};
URL.revokeObjectURL = (url: string) => {
  objectUrls.delete(url);
};

afterEach(() => {
  cleanup();
  delete window.__REELTWINE__;
  localStorage.clear();
});
