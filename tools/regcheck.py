#!/usr/bin/env python3
"""Compares the class registrations of Wine prefixes, read from their
system.reg files (HKEY_LOCAL_MACHINE): the 64-bit view is Software\\Classes,
the 32-bit view Software\\Classes\\Wow6432Node. The Windows Installer's own
records (Software\\Classes\\Installer) are left out.

  regcheck.py install BEFORE.reg PACKAGE.reg REGSVR.reg X64DIR X86DIR
      What the package added to both views equals what regsvr32 of the x86_64
      peektip.dll in X64DIR added to the 64-bit view, and the same entries with
      X86DIR for the x86 set in the 32-bit view (32-bit regsvr32 cannot run
      here). Keys, value names and data compare as written, case included.
  regcheck.py removed PACKAGE.reg REGSVR.reg
      After removal the classes equal those left by regsvr32 /u, except for
      keys that regsvr32 /u leaves empty (no value, no subkey) and the
      installer removes with the last value in them.
  regcheck.py table REGISTRY.idt FRESH.reg REGISTERED.reg UNREGISTERED.reg MODULE PLACEHOLDER
      A package's registry table (msidump) holds, as values, exactly the entries
      regsvr32 wrote to the 64-bit view (MODULE, the registered file's path,
      written as PLACEHOLDER), and as "-" rows (key trees deleted at removal)
      exactly the keys regsvr32 /u deleted.
  regcheck.py arp SYSTEM.reg NAME
      Prints the installed-programs entries whose DisplayName is NAME, one
      line each: version, publisher, uninstall command.
"""
import re
import sys

CLASSES = "software\\classes\\"
WOW = "software\\classes\\wow6432node\\"


def parse(path):
    """{key: {value name: raw data}} of a Wine registry file; key names with
    the escapes of the file undone, as written; every key's parents too."""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = iter(f.read().split("\n"))
    for line in lines:
        while line.endswith("\\") and not line.endswith("\\\\"):
            line = line[:-1] + next(lines, "").lstrip()
        if line.startswith("["):
            m = re.match(r"\[(.*)\](?: \d+)?$", line)
            current = m.group(1).replace("\\\\", "\\") if m else None
            if current is not None:
                keys[current] = {}
        elif current is not None and line and not line.startswith("#") and not line.startswith(";"):
            if line.startswith("@="):
                keys[current]["@"] = line[2:]
            else:
                m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
                if m:
                    keys[current][m.group(1)] = m.group(2)
    # Wine leaves out a key that has subkeys and no value: it exists all the same.
    for k in list(keys):
        parts = k.split("\\")
        for i in range(1, len(parts)):
            keys.setdefault("\\".join(parts[:i]), {})
    return keys


def classes(keys):
    out = {}
    for k, v in keys.items():
        low = k.lower()
        if not low.startswith(CLASSES):
            continue
        if low.startswith(CLASSES + "installer\\") or low == CLASSES + "installer":
            continue
        if low.startswith(WOW + "installer\\") or low == WOW + "installer":
            continue
        out[k] = v
    return out


def delta(before, after):
    """Keys added or changed, and keys removed."""
    changed = {k: v for k, v in after.items() if before.get(k) != v}
    removed = sorted(k for k in before if k not in after)
    return changed, removed


def report(title, want, got):
    bad = False
    for k in sorted(set(want) | set(got)):
        if want.get(k) != got.get(k):
            if not bad:
                print(f"regcheck: {title}:")
            bad = True
            print(f"  [{k}]\n    expected {want.get(k)}\n    found    {got.get(k)}")
    return bad


def reg_escape(path):
    return path.replace("\\", "\\\\")


def cmd_install(before_path, package_path, regsvr_path, x64dir, x86dir):
    before = classes(parse(before_path))
    package = classes(parse(package_path))
    regsvr = classes(parse(regsvr_path))
    want64, removed64 = delta(before, regsvr)
    got, removed = delta(before, package)
    if not want64:
        print("regcheck: regsvr32 wrote nothing")
        return 1
    want = dict(want64)
    for k, values in want64.items():
        if k.lower().startswith(WOW):
            continue
        k32 = k[: len(CLASSES)] + "Wow6432Node\\" + k[len(CLASSES):]
        data = {n: d.replace(reg_escape(x64dir), reg_escape(x86dir)) for n, d in values.items()}
        want[k32] = data
        # Keys on the way that the 32-bit view lacked are created empty.
        parts = k32.split("\\")
        for i in range(len(CLASSES.split("\\")), len(parts)):
            parent = "\\".join(parts[:i])
            if parent not in before and parent not in want:
                want[parent] = {}
    bad = report("the package's entries differ from regsvr32's", want, got)
    if removed or removed64:
        print(f"regcheck: keys removed at install: {removed}, at regsvr32: {removed64}")
        bad = True
    print(f"regcheck: {len(got)} keys written by the package, {len(want64)} by regsvr32 (64-bit view)")
    return 1 if bad else 0


def cmd_removed(package_path, regsvr_path):
    package = classes(parse(package_path))
    regsvr = classes(parse(regsvr_path))
    want = dict(regsvr)
    # Keys regsvr32 /u leaves empty, deepest first: excused when they and all
    # their subkeys are gone after removal.
    children = {}
    for k in regsvr:
        children.setdefault(k.rsplit("\\", 1)[0], []).append(k)
    left_empty = []
    for k in sorted(regsvr, key=lambda k: -k.count("\\")):
        if k not in package and not regsvr[k] and all(c in left_empty for c in children.get(k, [])):
            left_empty.append(k)
    for k in left_empty:
        del want[k]
    bad = report("the classes after removal differ from those after regsvr32 /u", want, package)
    if left_empty:
        print(f"regcheck: {len(left_empty)} empty keys left by regsvr32 /u are gone after removal, e.g. {left_empty[0]}")
    return 1 if bad else 0


def cmd_table(idt_path, fresh_path, registered_path, unregistered_path, module, placeholder):
    fresh = classes(parse(fresh_path))
    registered = classes(parse(registered_path))
    unregistered = classes(parse(unregistered_path))
    native = lambda k: not k.lower().startswith(WOW)
    want = set()
    for k, values in delta(fresh, registered)[0].items():
        if not native(k):
            continue
        for name, raw in values.items():
            data = unquote(raw).replace(module, placeholder)
            want.add((k[len(CLASSES):], "" if name == "@" else name, data))
    gone = [k for k in registered if native(k) and k not in unregistered]
    want_trees = {k[len(CLASSES):] for k in gone if k.rsplit("\\", 1)[0] not in gone}
    got, got_trees = set(), set()
    with open(idt_path, encoding="utf-8", errors="surrogateescape") as f:
        rows = [line.rstrip("\r\n").split("\t") for line in f][3:]
    for row in rows:
        _, root, key, name, value, _ = (row + [""] * 6)[:6]
        if root != "0":
            got.add(("root " + root, key, name))
        elif name == "-" and value == "":
            got_trees.add(key)
        else:
            got.add((key, name, value))
    bad = False
    for title, w, g in (("values", want, got), ("key trees removed", want_trees, got_trees)):
        if w != g:
            bad = True
            print(f"regcheck: registry table {title} differ from regsvr32's:")
            for x in sorted(w - g):
                print(f"  missing {x}")
            for x in sorted(g - w):
                print(f"  extra   {x}")
    if not want or not want_trees:
        print("regcheck: regsvr32 wrote or removed nothing")
        bad = True
    print(f"regcheck: registry table: {len(got)} values, {len(got_trees)} key trees")
    return 1 if bad else 0


def unquote(raw):
    m = re.match(r'(?:str\(2\):)?"(.*)"$', raw or "")
    return m.group(1).replace("\\\\", "\\") if m else raw


def cmd_arp(path, name):
    keys = parse(path)
    for k, v in sorted(keys.items()):
        if "\\currentversion\\uninstall\\" in k.lower() and unquote(v.get("DisplayName")) == name:
            print(f"{unquote(v.get('DisplayVersion'))}\t{unquote(v.get('Publisher'))}\t{unquote(v.get('UninstallString'))}")
    return 0


def main(argv):
    commands = {"install": (cmd_install, 5), "removed": (cmd_removed, 2), "arp": (cmd_arp, 2), "table": (cmd_table, 6)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    fn, _ = commands[argv[1]]
    return fn(*argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
