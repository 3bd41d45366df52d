#include "video_upload/upload_sessions.h"

namespace reeltwine {

Result<void> UploadSession::close_files()
{
    TRY(writer.flush_and_close());
    temp_file.close_handle();
    return {};
}

UploadSessions& upload_sessions()
{
    // Never destroyed: sessions left at exit keep their files, as the page may still want them.
    static auto* sessions = new UploadSessions();
    return *sessions;
}

} // namespace reeltwine
