# Writes the archives the Windows tests read: driver.zip (a deflated and a stored entry),
# bzip2.zip (one bzip2 entry, which the reader refuses; a second entry marked as Zstandard,
# which python's zipfile cannot write, is a stored one with its method changed) and release.zip (a release's two
# DLLs in a folder of the package, for the whole set-up); for the set-up through the system's
# regsvr32, registered.zip (the test filter, which registers), unloadable.zip (no DLL at
# all) and no_entry.zip (a DLL without DllRegisterServer); hostile.zip (entry names that
# would leave the driver folder were they paths).
import sys
import zipfile

driver, bzip2, release, registered, unloadable, no_entry, hostile, filter_dll, no_entry_dll = sys.argv[1:10]
with zipfile.ZipFile(driver, "w") as archive:
    archive.writestr("x64/softcam.dll", b"d" * 5000, zipfile.ZIP_DEFLATED)
    archive.writestr("readme.txt", b"stored", zipfile.ZIP_STORED)
with zipfile.ZipFile(bzip2, "w", zipfile.ZIP_BZIP2) as archive:
    archive.writestr("x64/softcam.dll", b"b" * 100)
    archive.writestr("x86/softcam.dll", b"z" * 100, zipfile.ZIP_STORED)
with open(bzip2, "r+b") as file:
    data = bytearray(file.read())
    local = data.rfind(b"PK\x03\x04")  # the second entry's local header
    central = data.rfind(b"PK\x01\x02")  # and its central directory record
    data[local + 8:local + 10] = (93).to_bytes(2, "little")
    data[central + 10:central + 12] = (93).to_bytes(2, "little")
    file.seek(0)
    file.write(data)
with zipfile.ZipFile(release, "w") as archive:
    archive.writestr("README.md", b"read me", zipfile.ZIP_DEFLATED)
    archive.writestr("pkg/x64/softcam.dll", b"sixty-four", zipfile.ZIP_DEFLATED)
    archive.writestr("pkg/Win32/softcam.dll", b"thirty-two", zipfile.ZIP_STORED)

for archive_name, content in ((registered, open(filter_dll, "rb").read()), (unloadable, b"not a DLL"),
                              (no_entry, open(no_entry_dll, "rb").read())):
    with zipfile.ZipFile(archive_name, "w") as archive:
        archive.writestr("pkg/x64/softcam.dll", content, zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(hostile, "w") as archive:
    archive.writestr("..\\x64\\softcam.dll", b"up", zipfile.ZIP_DEFLATED)
    archive.writestr("C:/softcam.dll", b"root", zipfile.ZIP_DEFLATED)
