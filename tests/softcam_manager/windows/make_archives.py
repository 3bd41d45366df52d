# Writes the archives the Windows ZIP reader test reads: driver.zip (a deflated and a
# stored entry) and bzip2.zip (one bzip2 entry, which the reader refuses).
import sys
import zipfile

driver, bzip2 = sys.argv[1:3]
with zipfile.ZipFile(driver, "w") as archive:
    archive.writestr("x64/softcam.dll", b"d" * 5000, zipfile.ZIP_DEFLATED)
    archive.writestr("readme.txt", b"stored", zipfile.ZIP_STORED)
with zipfile.ZipFile(bzip2, "w", zipfile.ZIP_BZIP2) as archive:
    archive.writestr("x64/softcam.dll", b"b" * 100)
