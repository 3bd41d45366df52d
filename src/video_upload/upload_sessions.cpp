#include "video_upload/upload_sessions.h"

namespace reeltwine {

UploadSessions& upload_sessions()
{
    // Never destroyed: sessions left at exit keep their files, as the page may still want them.
    static auto* sessions = new UploadSessions();
    return *sessions;
}

} // namespace reeltwine
