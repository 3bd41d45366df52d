// Typed wrappers of the commands the page calls; all go through `invoke`.
import { invoke } from "./native";
import type {
  ChunkUploadResponse,
  FrameBatch,
  PerformanceMetrics,
  StreamUploadSession,
  VideoInfo,
  VideoStreamStatus,
  VirtualCameraConfig,
  VirtualCameraStatus,
} from "./types";

export const DEFAULT_CAMERA_CONFIG: VirtualCameraConfig = {
  width: 1920,
  height: 1080,
  fps: 30,
  camera_name: "ReelTwine Virtual Camera",
};

export const getVideoStreamStatus = () => invoke<VideoStreamStatus>("get_video_stream_status");
export const getPerformanceMetrics = () => invoke<PerformanceMetrics>("get_performance_metrics");
export const getVirtualCameraStatus = () => invoke<VirtualCameraStatus>("get_virtual_camera_status");
export const startVirtualCamera = (config: VirtualCameraConfig = DEFAULT_CAMERA_CONFIG) =>
  invoke<VirtualCameraStatus>("start_virtual_camera", { config });
export const stopVirtualCamera = () => invoke<VirtualCameraStatus>("stop_virtual_camera");
export const startVideoStream = () => invoke<unknown>("start_video_stream");
export const pauseVideoStream = () => invoke<unknown>("pause_video_stream");
export const stopVideoStream = () => invoke<unknown>("stop_video_stream");
export const getVideoFrameBatch = () => invoke<FrameBatch | null>("get_video_frame_batch");
export const setVideoLoopSettings = (loopCount: number, autoStart: boolean) =>
  invoke<unknown>("set_video_loop_settings", { loopCount, autoStart });

export const listVideoDevices = () => invoke<string[]>("list_video_devices");
export const startCameraPreview = (deviceId: string | null) =>
  invoke<unknown>("start_camera_preview", { deviceId });
export const stopCameraPreview = () => invoke<unknown>("stop_camera_preview");
export const getCameraPreviewFrame = () => invoke<string>("get_camera_preview_frame");
export const startCameraRecording = (deviceId: string | null) =>
  invoke<unknown>("start_camera_recording", { deviceId });
export const stopCameraRecording = () => invoke<string>("stop_camera_recording");
export const getRecordedVideoBase64 = (path: string) =>
  invoke<string>("get_recorded_video_base64", { path });

export const streamUploadAndLoadVideo = (filename: string, fileData: Uint8Array) =>
  invoke<VideoInfo>("stream_upload_and_load_video", { filename, fileData });
export const startStreamUpload = (filename: string, fileSize: number, chunkSize: number) =>
  invoke<StreamUploadSession>("start_stream_upload", { filename, fileSize, chunkSize });
export const uploadChunkStream = (request: {
  upload_id: string;
  chunk_index: number;
  chunk_data: Uint8Array;
  is_final_chunk: boolean;
}) => invoke<ChunkUploadResponse>("upload_chunk_stream", { request });
export const loadVideoFile = (filePath: string) => invoke<VideoInfo>("load_video_file", { filePath });

/** Opens a web page in the user's default browser. */
export const openUrl = (url: string) => invoke<unknown>("plugin:opener|open_url", { url });

/** A device's id is its name up to the first colon. */
export const deviceIdOf = (name: string) => name.split(":")[0];
