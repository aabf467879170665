#!/usr/bin/env python3
"""The shipped quillbrook.exe as a file: no debug data or symbols in it, a
.gnu_debuglink that names the debug file kept beside the build with its
checksum, and its resources (the icon group and its images, the version
information, the application manifest with the supported Windows versions),
read from the PE resource directory.

    pe_resources_test.py SHIPPED_EXE DEBUG_FILE VERSION
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


class Pe:
    def __init__(self, path):
        self.data = data = open(path, "rb").read()
        if data[:2] != b"MZ":
            raise ValueError(f"{path}: not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        (_, nsections, _, self.symtab, self.nsymbols, opt_size, _) = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic != 0x20B:
            raise ValueError(f"{path}: not a 64-bit image")
        ndirs = struct.unpack_from("<I", data, opt + 108)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
        strings = self.symtab + 18 * self.nsymbols
        self.sections = []
        at = opt + opt_size
        for i in range(nsections):
            raw_name, vsize, va, rsize, rptr = struct.unpack_from("<8sIIII", data, at + 40 * i)
            name = raw_name.rstrip(b"\0").decode()
            if name.startswith("/"):  # a long name, in the string table
                off = strings + int(name[1:])
                name = data[off:data.index(b"\0", off)].decode()
            self.sections.append((name, vsize, va, rsize, rptr))

    def section(self, name):
        for s in self.sections:
            if s[0] == name:
                return self.data[s[4]:s[4] + min(s[1], s[3])]
        return None

    def at_rva(self, rva, size):
        for _, vsize, va, rsize, rptr in self.sections:
            if va <= rva < va + max(vsize, rsize):
                off = rptr + rva - va
                return self.data[off:off + size]
        raise ValueError(f"RVA {rva:#x} in no section")

    def resources(self):
        """{(type, id): bytes} of the first language of each resource."""
        rva, size = self.dirs[2] if len(self.dirs) > 2 else (0, 0)
        if not rva:
            return {}
        base = self.at_rva(rva, size)

        def entries(off):
            named, ids = struct.unpack_from("<HH", base, off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", base, off + 16 + 8 * i)
                yield name, target

        found = {}
        for rtype, t in entries(0):
            for rid, r in entries(t & 0x7FFFFFFF):
                lang = next(entries(r & 0x7FFFFFFF))[1]
                data_rva, data_size = struct.unpack_from("<II", base, lang)
                found[(rtype, rid)] = self.at_rva(data_rva, data_size)
        return found


def version_nodes(blob, off=0):
    """The VS_VERSIONINFO tree: (key, value bytes, value is text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", blob, off)
    end = off + length
    at = off + 6
    key_end = at
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = blob[at:at + value_size]
    at = (at + value_size + 3) & ~3
    children = []
    while at < end:
        child = version_nodes(blob, at)
        children.append(child[:4])
        at = (child[4] + 3) & ~3
    return key, value, is_text, children, end


def text_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def main():
    exe_path, debug_path, version = sys.argv[1:4]
    exe = Pe(exe_path)

    # Stripped, with the link to its debug data.
    names = [s[0] for s in exe.sections]
    check(not [n for n in names if n.startswith(".debug")], f"debug sections in the exe: {names}")
    check(exe.nsymbols == 0, f"{exe.nsymbols} symbols in the exe")
    link = exe.section(".gnu_debuglink")
    if check(link is not None, "no .gnu_debuglink section"):
        name = link[:link.index(b"\0")].decode()
        crc = struct.unpack_from("<I", link, (len(name) + 4) & ~3)[0]
        check(name == "quillbrook.exe.debug", f"the debug link names {name!r}")
        debug = open(debug_path, "rb").read()
        check(crc == zlib.crc32(debug) & 0xFFFFFFFF, "the debug link's checksum is not the debug file's")
        check(".debug_info" in [s[0] for s in Pe(debug_path).sections], "no .debug_info in the debug file")

    res = exe.resources()
    # The icon: one group, its images at 16 to 256 pixels, each present.
    group = res.get((RT_GROUP_ICON, 1))
    if check(group is not None, "no icon group 1"):
        _, kind, count = struct.unpack_from("<HHH", group)
        check(kind == 1, "the icon group is not an icon")
        sizes = []
        for i in range(count):
            w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            w = w or 256
            sizes.append(w)
            image = res.get((RT_ICON, icon_id))
            if not check(image is not None and len(image) == size, f"icon image {icon_id} ({w} px) missing"):
                continue
            check(bits == 32, f"the {w} px image has {bits} bits a pixel")
            if w == 256:
                check(image[:8] == b"\x89PNG\r\n\x1a\n", "the 256 px image is not a PNG")
            else:
                hdr, bw, bh = struct.unpack_from("<Iii", image)
                check((hdr, bw, bh) == (40, w, 2 * w), f"the {w} px bitmap's header: {hdr} {bw}x{bh}")
        check(sorted(sizes) == [16, 24, 32, 48, 256], f"icon sizes {sizes}")

    # The version information.
    info = res.get((RT_VERSION, 1))
    if check(info is not None, "no version information"):
        key, fixed, _, children, _ = version_nodes(info)
        check(key == "VS_VERSION_INFO", f"version information's key {key!r}")
        sig, _, file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<IIIIII", fixed)
        check(sig == 0xFEEF04BD, "no fixed file information")
        parts = [int(p) for p in version.split(".")] + [0, 0, 0]
        want = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
        check((file_ms, file_ls) == want and (prod_ms, prod_ls) == want,
              f"fixed version {file_ms:#x}.{file_ls:#x}, not {version}")
        strings = {}
        translations = []
        for ckey, _, _, table_list in children:
            if ckey == "StringFileInfo":
                for _, _, _, entries in table_list:
                    strings.update({k: text_of(v) for k, v, _, _ in entries})
            elif ckey == "VarFileInfo":
                for _, value, _, _ in table_list:
                    translations.append(struct.unpack_from("<HH", value))
        # The description in Chinese, as the game speaks: the resource script's
        # UTF-8 must arrive as UTF-16.
        expected = {"ProductName": "Quillbrook", "FileDescription": "Quillbrook 数字卡牌游戏",
                    "FileVersion": version, "ProductVersion": version,
                    "OriginalFilename": "quillbrook.exe"}
        for k, v in expected.items():
            check(strings.get(k) == v, f"{k} is {strings.get(k)!r}, not {v!r}")
        check(translations == [(0x0804, 1200)], f"translations {translations}")

    # The manifest, with the Windows versions it supports.
    manifest = res.get((RT_MANIFEST, 1))
    if check(manifest is not None, "no application manifest (type 24, id 1)"):
        root = ET.fromstring(manifest)
        ns = "{urn:schemas-microsoft-com:compatibility.v1}"
        ids = {e.get("Id") for e in root.iter(ns + "supportedOS")}
        check(ids == SUPPORTED_OS, f"supported systems {sorted(ids)}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"{exe_path}: stripped, debug link to {debug_path}; icon, version {version}, manifest")


if __name__ == "__main__":
    main()
