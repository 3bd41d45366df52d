import { expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { AppProviders } from "./App";
import { RecordVideoDialog } from "@/components/RecordVideoDialog";

it("mounts a screen inside the providers with both toast hosts empty", () => {
  render(
    <AppProviders>
      <RecordVideoDialog onRecordingComplete={() => {}} />
    </AppProviders>,
  );
  expect(screen.getByRole("button", { name: "Record New Video" })).toBeInTheDocument();
  const hosts = screen.getAllByRole("region");
  expect(hosts).toHaveLength(2);
  expect(screen.queryAllByRole("status")).toEqual([]);
});
