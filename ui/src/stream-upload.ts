// Sends a picked video file to the native side and has it loaded. Loaded on the
// first upload, apart from the main script.
import { loadVideoFile, startStreamUpload, streamUploadAndLoadVideo, uploadChunkStream } from "./lib/commands";
import type { VideoInfo } from "./lib/types";

export interface UploadProgress {
  progress: number;
  bytesUploaded: number;
  totalBytes: number;
  chunksUploaded: number;
  totalChunks: number;
}

export interface StreamUploaderOptions {
  chunkSize?: number;
  onProgress?: (progress: UploadProgress) => void;
  onComplete?: (info: VideoInfo) => void;
  onError?: (error: Error) => void;
}

export const CHUNK_SIZE = 1_048_576;
/** Files up to this size (inclusive) go whole, in one command that also loads them. */
export const WHOLE_FILE_LIMIT = 10_485_760;

async function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

export class StreamUploader {
  readonly file: File;
  readonly chunkSize: number;
  readonly onProgress?: (progress: UploadProgress) => void;
  readonly onComplete?: (info: VideoInfo) => void;
  readonly onError?: (error: Error) => void;

  constructor(file: File, options: StreamUploaderOptions = {}) {
    this.file = file;
    this.chunkSize = options.chunkSize || CHUNK_SIZE;
    this.onProgress = options.onProgress;
    this.onComplete = options.onComplete;
    this.onError = options.onError;
  }

  async upload(): Promise<VideoInfo> {
    try {
      const size = this.file.size;
      const session = await startStreamUpload(this.file.name, size, this.chunkSize);
      const last = session.expected_chunks - 1;
      for (let index = 0; index <= last; index++) {
        const start = index * this.chunkSize;
        const chunk = await readBytes(this.file.slice(start, Math.min(start + this.chunkSize, size)));
        const answer = await uploadChunkStream({
          upload_id: session.upload_id,
          chunk_index: index,
          chunk_data: chunk,
          is_final_chunk: index === last,
        });
        this.onProgress?.({
          progress: (answer.total_bytes_written / size) * 100,
          bytesUploaded: answer.total_bytes_written,
          totalBytes: size,
          chunksUploaded: index + 1,
          totalChunks: session.expected_chunks,
        });
        if (answer.is_complete && answer.file_path) {
          const info = await loadVideoFile(answer.file_path);
          this.onComplete?.(info);
          return info;
        }
      }
      throw new Error("Upload completed but no file path returned");
    } catch (failure) {
      const error = failure instanceof Error ? failure : new Error(String(failure));
      this.onError?.(error);
      throw error;
    }
  }
}

export async function uploadVideoFileStream(
  file: File,
  onProgress?: (progress: UploadProgress) => void,
): Promise<VideoInfo> {
  console.log("uploadVideoFileStream called with file:", file.name, "size:", file.size);
  try {
    if (file.size > WHOLE_FILE_LIMIT) {
      console.log("Using chunked upload for large file...");
      return await new StreamUploader(file, { onProgress }).upload();
    }
    console.log("Using complete file upload for small file...");
    const bytes = await readBytes(file);
    console.log("File converted to array buffer, size:", bytes.length);
    const size = file.size;
    onProgress?.({ progress: 50, bytesUploaded: size / 2, totalBytes: size, chunksUploaded: 1, totalChunks: 1 });
    console.log("Calling stream_upload_and_load_video...");
    const info = await streamUploadAndLoadVideo(file.name, bytes);
    console.log("stream_upload_and_load_video returned:", info);
    onProgress?.({ progress: 100, bytesUploaded: size, totalBytes: size, chunksUploaded: 1, totalChunks: 1 });
    return info;
  } catch (failure) {
    console.error("Error in uploadVideoFileStream:", failure);
    throw failure;
  }
}
