import { describe, expect, it, vi } from "vitest";
import { StreamUploader, uploadVideoFileStream, type UploadProgress } from "./stream-upload";
import { installFakeBridge } from "@/test/fakeBridge";
import type { VideoInfo } from "@/lib/types";

const MiB = 1_048_576;

/** A file whose every byte depends on its offset, so a misplaced chunk shows. */
function patternedFile(size: number, name = "clip.mp4", type = "video/mp4"): File {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 20)) % 251;
  return new File([bytes], name, { type });
}

const info = (filename: string): VideoInfo => ({
  id: "0b7f6c1e-8a34-4f4e-9b7a-2f4b8c9d0e1f",
  filename,
  duration: 12.5,
  width: 1280,
  height: 720,
  fps: 30,
  format: "mp4",
});

/** Answers like the native upload commands; keeps the bytes it receives. */
function nativeUploads(options: { failChunk?: number; finalPath?: string | null } = {}) {
  const received: number[][] = [];
  let total = 0;
  const bridge = installFakeBridge({
    stream_upload_and_load_video: (args) => {
      received.push(args.fileData);
      return info(args.filename);
    },
    start_stream_upload: (args) => ({
      upload_id: "7d3c6a0e-1111-4222-8333-944455556666",
      temp_file_path: "/tmp/.tmpAbC123",
      chunk_size: args.chunkSize,
      expected_chunks: Math.ceil(args.fileSize / args.chunkSize),
    }),
    upload_chunk_stream: ({ request }) => {
      if (request.chunk_index === options.failChunk) throw "Failed to write chunk: No space left on device";
      received.push(request.chunk_data);
      total += request.chunk_data.length;
      const path = options.finalPath === undefined ? "/tmp/.tmpAbC123" : options.finalPath;
      return {
        upload_id: request.upload_id,
        chunk_index: request.chunk_index,
        bytes_written: request.chunk_data.length,
        total_bytes_written: total,
        is_complete: request.is_final_chunk,
        file_path: request.is_final_chunk ? path : null,
      };
    },
    load_video_file: (args) => info(args.filePath),
  });
  /** Offset of the first received byte that differs from the file, or -1 when all match. */
  const firstDifference = async (file: File) => {
    const expected = new Uint8Array(await file.arrayBuffer());
    let at = 0;
    for (const part of received) {
      for (const value of part) {
        if (value !== expected[at]) return at;
        at++;
      }
    }
    return at === expected.length ? -1 : at;
  };
  return { bridge, firstDifference };
}

describe("uploadVideoFileStream", () => {
  it.each([
    ["just under the limit", 10 * MiB - 1],
    ["exactly at the limit", 10 * MiB],
  ])("sends a file %s whole and reports 50 then 100", async (_case, size) => {
    const { bridge, firstDifference } = nativeUploads();
    const file = patternedFile(size);
    const progress: UploadProgress[] = [];

    const result = await uploadVideoFileStream(file, (update) => progress.push(update));

    expect(result).toEqual(info("clip.mp4"));
    expect(bridge.calls.map((call) => call.command)).toEqual(["stream_upload_and_load_video"]);
    expect(bridge.callsOf("stream_upload_and_load_video")[0].filename).toBe("clip.mp4");
    expect(await firstDifference(file)).toBe(-1);
    expect(progress).toEqual([
      { progress: 50, bytesUploaded: size / 2, totalBytes: size, chunksUploaded: 1, totalChunks: 1 },
      { progress: 100, bytesUploaded: size, totalBytes: size, chunksUploaded: 1, totalChunks: 1 },
    ]);
  });

  it("sends a file one byte over the limit in 11 chunks, in order, then loads it by path", async () => {
    const { bridge, firstDifference } = nativeUploads();
    const size = 10 * MiB + 1;
    const file = patternedFile(size, "big.mov", "video/quicktime");
    const progress: UploadProgress[] = [];

    const result = await uploadVideoFileStream(file, (update) => progress.push(update));

    expect(result).toEqual(info("/tmp/.tmpAbC123"));
    expect(bridge.callsOf("start_stream_upload")).toEqual([{ filename: "big.mov", fileSize: size, chunkSize: MiB }]);
    const chunks = bridge.callsOf("upload_chunk_stream").map(({ request }) => request);
    expect(chunks.map((chunk) => [chunk.chunk_index, chunk.chunk_data.length, chunk.is_final_chunk])).toEqual([
      ...Array.from({ length: 10 }, (_, index) => [index, MiB, false]),
      [10, 1, true],
    ]);
    expect(new Set(chunks.map((chunk) => chunk.upload_id))).toEqual(new Set(["7d3c6a0e-1111-4222-8333-944455556666"]));
    expect(await firstDifference(file)).toBe(-1);
    expect(bridge.callsOf("load_video_file")).toEqual([{ filePath: "/tmp/.tmpAbC123" }]);
    expect(bridge.calls.at(-1)?.command).toBe("load_video_file");

    expect(progress).toHaveLength(11);
    expect(progress[0]).toEqual({
      progress: (MiB / size) * 100,
      bytesUploaded: MiB,
      totalBytes: size,
      chunksUploaded: 1,
      totalChunks: 11,
    });
    expect(progress[10]).toEqual({ progress: 100, bytesUploaded: size, totalBytes: size, chunksUploaded: 11, totalChunks: 11 });
  });

  it("passes a whole-file refusal on as the command's plain text", async () => {
    installFakeBridge({
      stream_upload_and_load_video: () => {
        throw "Unsupported video format";
      },
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(uploadVideoFileStream(patternedFile(10, "notes.txt", "video/mp4"))).rejects.toBe(
      "Unsupported video format",
    );
    expect(logged).toHaveBeenCalledWith("Error in uploadVideoFileStream:", "Unsupported video format");
  });

  it("ends a chunked upload at the failed chunk with an error carrying the command's text", async () => {
    const { bridge } = nativeUploads({ failChunk: 2 });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = await uploadVideoFileStream(patternedFile(10 * MiB + 5)).catch((error: unknown) => error);

    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("Failed to write chunk: No space left on device");
    expect(bridge.callsOf("upload_chunk_stream").map(({ request }) => request.chunk_index)).toEqual([0, 1, 2]);
    expect(bridge.callsOf("load_video_file")).toEqual([]);
  });
});

describe("StreamUploader", () => {
  it("fails when the final answer carries no path, and tells onError", async () => {
    const { bridge } = nativeUploads({ finalPath: null });
    const onError = vi.fn();
    const onComplete = vi.fn();
    const uploader = new StreamUploader(patternedFile(2500), { chunkSize: 1000, onError, onComplete });

    await expect(uploader.upload()).rejects.toThrow("Upload completed but no file path returned");
    expect(onError).toHaveBeenCalledWith(expect.objectContaining({ message: "Upload completed but no file path returned" }));
    expect(onComplete).not.toHaveBeenCalled();
    expect(bridge.callsOf("load_video_file")).toEqual([]);
  });

  it("uses the given chunk size, falls back to 1 MiB for zero, and hands the info to onComplete", async () => {
    const { bridge } = nativeUploads();
    const onComplete = vi.fn();
    expect(new StreamUploader(patternedFile(1), { chunkSize: 0 }).chunkSize).toBe(MiB);

    const result = await new StreamUploader(patternedFile(2500), { chunkSize: 1000, onComplete }).upload();

    expect(bridge.callsOf("upload_chunk_stream").map(({ request }) => request.chunk_data.length)).toEqual([1000, 1000, 500]);
    expect(onComplete).toHaveBeenCalledWith(result);
  });

  it("stops sending once an answer completes the upload early", async () => {
    const { bridge } = nativeUploads();
    bridge.handlers.start_stream_upload = () => ({
      upload_id: "u",
      temp_file_path: "/tmp/.tmpX",
      chunk_size: 1000,
      expected_chunks: 3,
    });
    const chunkHandler = bridge.handlers.upload_chunk_stream;
    bridge.handlers.upload_chunk_stream = (args) => ({ ...(chunkHandler(args) as object), is_complete: true, file_path: "/tmp/.tmpX" });

    await new StreamUploader(patternedFile(2500), { chunkSize: 1000 }).upload();

    expect(bridge.callsOf("upload_chunk_stream")).toHaveLength(1);
    expect(bridge.callsOf("load_video_file")).toEqual([{ filePath: "/tmp/.tmpX" }]);
  });
});
