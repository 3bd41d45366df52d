cmake_minimum_required(VERSION 3.25)
# Installs the build into a scratch folder and checks the layout a desktop needs.
# Inputs: BUILD_DIR, DEST.
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DEST}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/reeltwine-check
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(root ${DEST}/opt/reeltwine-check)
foreach(expected lib/reeltwine/reeltwine share/applications/com.reeltwine.app.desktop
        share/icons/hicolor/32x32/apps/com.reeltwine.app.png share/icons/hicolor/128x128/apps/com.reeltwine.app.png
        share/icons/hicolor/256x256/apps/com.reeltwine.app.png)
  if(NOT EXISTS ${root}/${expected})
    message(FATAL_ERROR "missing after install: ${expected}")
  endif()
endforeach()
file(READ_SYMLINK ${root}/bin/reeltwine program_link)
if(NOT program_link STREQUAL "../lib/reeltwine/reeltwine")
  message(FATAL_ERROR "bin/reeltwine points to ${program_link}")
endif()
file(READ_SYMLINK ${root}/lib/reeltwine/ffmpeg/ffmpeg.exe ffmpeg_link)
if(NOT EXISTS ${ffmpeg_link})
  message(FATAL_ERROR "ffmpeg/ffmpeg.exe points to a missing ${ffmpeg_link}")
endif()
file(STRINGS ${root}/share/applications/com.reeltwine.app.desktop entry)
foreach(line "Exec=/opt/reeltwine-check/bin/reeltwine" "Icon=com.reeltwine.app" "Type=Application")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DEST})
