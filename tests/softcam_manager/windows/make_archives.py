# Writes the archives the Windows tests read: driver.zip (a deflated and a stored entry),
# bzip2.zip (one bzip2 entry, which the reader refuses) and release.zip (a release's two
# DLLs in a folder of the package, for the whole set-up).
import sys
import zipfile

driver, bzip2, release = sys.argv[1:4]
with zipfile.ZipFile(driver, "w") as archive:
    archive.writestr("x64/softcam.dll", b"d" * 5000, zipfile.ZIP_DEFLATED)
    archive.writestr("readme.txt", b"stored", zipfile.ZIP_STORED)
with zipfile.ZipFile(bzip2, "w", zipfile.ZIP_BZIP2) as archive:
    archive.writestr("x64/softcam.dll", b"b" * 100)
with zipfile.ZipFile(release, "w") as archive:
    archive.writestr("README.md", b"read me", zipfile.ZIP_DEFLATED)
    archive.writestr("pkg/x64/softcam.dll", b"sixty-four", zipfile.ZIP_DEFLATED)
    archive.writestr("pkg/Win32/softcam.dll", b"thirty-two", zipfile.ZIP_STORED)
