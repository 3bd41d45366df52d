// Records exchanged with the native side, fields as the commands send them.

export interface VideoInfo {
  id: string;
  filename: string;
  duration: number;
  width: number;
  height: number;
  fps: number;
  format: string;
}

export interface VirtualCameraConfig {
  width: number;
  height: number;
  fps: number;
  camera_name: string;
}

export interface VirtualCameraStatus {
  is_active: boolean;
  camera_name: string;
  resolution: string;
  fps: number;
  frame_count: number;
}

export interface VideoStreamStatus {
  is_playing: boolean;
  current_time: number;
  duration: number;
  loop_count: number;
  current_loop: number;
  buffer_health: number;
  actual_fps: number;
  target_fps: number;
  frames_dropped: number;
  average_processing_time: number;
}

export interface PerformanceMetrics {
  frames_processed: number;
  frames_dropped: number;
  average_encode_time: number;
  average_decode_time: number;
  current_quality: number;
  buffer_size: number;
  memory_usage: number;
}

export interface VideoFrame {
  data: number[];
  timestamp: number;
  width: number;
  height: number;
}

export interface FrameBatch {
  frames: VideoFrame[];
  sequence_id: number;
  total_frames: number;
}

export interface StreamUploadSession {
  upload_id: string;
  temp_file_path: string;
  chunk_size: number;
  expected_chunks: number;
}

export interface ChunkUploadResponse {
  upload_id: string;
  chunk_index: number;
  bytes_written: number;
  total_bytes_written: number;
  is_complete: boolean;
  file_path: string | null;
}
