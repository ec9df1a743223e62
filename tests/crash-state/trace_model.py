"""A run's file operations, read from an strace log, and a model file system
that replays them: the operations of a crash test.

The log must come from strace -f -X raw -xx -y with a string size large
enough for every write. Every operation on a file below the node directory
becomes one Op; calls on other files (the console, the packet outside the
node) are followed only as far as their descriptors go. Only fsync,
fdatasync, sync and syncfs are barriers: sync_file_range, which starts
writeback without a flush of the disk's cache, makes nothing durable.
"""
import os
import re

O_ACCMODE = 0o3
O_CREAT = 0o100
O_EXCL = 0o200
O_TRUNC = 0o1000
O_APPEND = 0o2000
O_DIRECTORY = 0o200000
O_TMPFILE = 0o20000000 | O_DIRECTORY
AT_FDCWD = -100
AT_EMPTY_PATH = 0x1000
AT_REMOVEDIR = 0x200
RENAME_EXCHANGE = 2
FALLOC_FL_KEEP_SIZE = 1

# What an Op does, and which kind of object it belongs to: a file's data
# (its bytes and size), a directory's entries, or a barrier.
DATA_KINDS = {'write', 'trunc'}
ENTRY_KINDS = {'create', 'unlink', 'rename', 'exchange', 'mkdir', 'rmdir'}
SYNC_KINDS = {'fsync', 'dirsync', 'sync'}


class Op:
    """One operation of the run on the node's files.

    kind: one of DATA_KINDS, ENTRY_KINDS or SYNC_KINDS.
    obj:  ('ino', n) for a data op or a file fsync, ('dir', path) for an
          entry op or a directory fsync, None for a sync of everything.
    args: the operation's own values (see ModelState.apply).
    text: the call as the log showed it, shortened, for reports.
    """

    def __init__(self, kind, obj, args, text, name=None):
        self.kind, self.obj, self.args, self.text, self.name = kind, obj, args, text, name

    def shape(self):
        """The op without its written bytes: equal for two runs that differ
        only in what they write, such as the node's path in the log."""
        if self.kind == 'write':
            return (self.kind, self.obj, self.args[0], len(self.args[1]))
        return (self.kind, self.obj, self.args)

    def describe(self):
        a = self.args
        if self.kind == 'write':
            return 'write of %d bytes at %d to %s' % (len(a[1]), a[0], self.name)
        if self.kind == 'trunc':
            return 'size %d of %s' % (a[0], self.name)
        if self.kind == 'fsync':
            return 'fsync of %s' % self.name
        if self.kind == 'dirsync':
            return 'fsync of the folder %s' % (self.obj[1] or '.')
        if self.kind == 'sync':
            return 'sync of everything'
        if self.kind == 'create':
            return 'entry %s created' % a[0]
        if self.kind in ('rename', 'exchange'):
            return '%s %s to %s' % (self.kind, a[0], a[1])
        return '%s %s' % (self.kind, a[0])


class ModelState:
    """Directory entries (relative path -> inode), folders, and inode bytes."""

    def __init__(self, entries=None, dirs=None, data=None):
        self.entries = dict(entries or {})
        self.dirs = set(dirs or {''})
        self.data = {k: bytearray(v) for k, v in (data or {}).items()}

    def copy(self):
        return ModelState(self.entries, self.dirs, self.data)

    def apply(self, op, part=None):
        """Applies `op`; `part` cuts a write to its first `part` bytes.
        An entry op whose name is missing does nothing, as it would on a
        disk where the op that made the name never persisted."""
        k, a = op.kind, op.args
        if k == 'write':
            ino = op.obj[1]
            off, payload = a
            if part is not None:
                payload = payload[:part]
            d = self.data.setdefault(ino, bytearray())
            if off > len(d):
                d.extend(b'\0' * (off - len(d)))
            d[off:off + len(payload)] = payload
        elif k == 'trunc':
            d = self.data.setdefault(op.obj[1], bytearray())
            size = a[0]
            if size < len(d):
                del d[size:]
            else:
                d.extend(b'\0' * (size - len(d)))
        elif k == 'create':
            path, ino = a
            if path not in self.entries and parent(path) in self.dirs:
                self.entries[path] = ino
                self.data.setdefault(ino, bytearray())
        elif k == 'unlink':
            self.entries.pop(a[0], None)
        elif k == 'rename':
            src, dst = a
            if src in self.entries and parent(dst) in self.dirs:
                self.entries[dst] = self.entries.pop(src)
        elif k == 'exchange':
            src, dst = a
            if src in self.entries and dst in self.entries:
                self.entries[src], self.entries[dst] = self.entries[dst], self.entries[src]
        elif k == 'mkdir':
            if parent(a[0]) in self.dirs:
                self.dirs.add(a[0])
        elif k == 'rmdir':
            self.dirs.discard(a[0])

    def files(self):
        """Relative path -> bytes of every reachable file, folders as path/."""
        out = {path: bytes(self.data.get(ino, b'')) for path, ino in self.entries.items()
               if parent(path) in self.dirs}
        for d in self.dirs:
            if d:
                out[d + '/'] = None
        return out

    def links(self):
        """Groups of paths that name one inode (hard links)."""
        by_ino = {}
        for path, ino in sorted(self.entries.items()):
            by_ino.setdefault(ino, []).append(path)
        return [paths for paths in by_ino.values() if len(paths) > 1]


def parent(path):
    return os.path.dirname(path)


def snapshot(root, skip):
    """The model state of the files below `root`, except the names in `skip`."""
    state = ModelState()
    next_ino = 1
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        rel = '' if rel == '.' else rel
        state.dirs.add(rel)
        for name in sorted(filenames):
            path = os.path.join(rel, name) if rel else name
            if path in skip:
                continue
            with open(os.path.join(dirpath, name), 'rb') as f:
                state.data[next_ino] = bytearray(f.read())
            state.entries[path] = next_ino
            next_ino += 1
    return state, next_ino


# ---- the strace log -------------------------------------------------------

LINE = re.compile(r'^(\d+) +([a-z0-9_]+)\((.*)\) += (-?\d+|0x[0-9a-f]+|\?)(<[^>]*>)?(.*)$')


class TraceError(Exception):
    pass


def decode(text):
    """The bytes of a -xx string or <path> decoration."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text.startswith('\\x', i):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif text[i] == '\\':
            esc = {'n': 10, 't': 9, 'r': 13, 'v': 11, 'f': 12, '\\': 92, '"': 34}
            out.append(esc.get(text[i + 1], ord(text[i + 1])))
            i += 2
        else:
            out.append(ord(text[i]))
            i += 1
    return bytes(out)


def split_args(text):
    """The top-level arguments of a call, as text."""
    args, depth, cur, i = [], 0, [], 0
    in_str = in_deco = False
    while i < len(text):
        c = text[i]
        if in_str:
            cur.append(c)
            if c == '\\':
                cur.append(text[i + 1])
                i += 1
            elif c == '"':
                in_str = False
        elif in_deco:
            cur.append(c)
            if c == '>':
                in_deco = False
        elif c == '"':
            in_str = True
            cur.append(c)
        elif c == '<':
            in_deco = True
            cur.append(c)
        elif c in '[{(':
            depth += 1
            cur.append(c)
        elif c in ']})':
            depth -= 1
            cur.append(c)
        elif c == ',' and depth == 0:
            args.append(''.join(cur).strip())
            cur = []
        else:
            cur.append(c)
        i += 1
    if cur or args:
        args.append(''.join(cur).strip())
    return args


FD = re.compile(r'^(-?\d+)(?:<(.*)>)?(?:\(deleted\))?$')
STR = re.compile(r'^"(.*)"(\.\.\.)?$', re.S)


def fd_of(arg):
    m = FD.match(arg)
    if not m:
        raise TraceError('not a descriptor: ' + arg[:60])
    return int(m.group(1)), (decode(m.group(2)).decode('latin-1') if m.group(2) is not None else None)


def str_of(arg):
    m = STR.match(arg)
    if not m:
        raise TraceError('not a string: ' + arg[:60])
    if m.group(2):
        raise TraceError('a string cut by strace: raise its -s size')
    return decode(m.group(1))


def num_of(arg):
    return int(arg, 0)


def iov_data(arg):
    return b''.join(str_of(s) for s in re.findall(r'iov_base=("(?:[^"\\]|\\.)*"(?:\.\.\.)?)', arg))


class OpenFile:
    """An open file description: the inode (or a folder) and its position."""

    def __init__(self, ino=None, dir=None, append=False, path=None):
        self.ino, self.dir, self.append, self.pos, self.path = ino, dir, append, 0, path


class TraceReader:
    """Turns the log of one run into Ops, replaying them in order as it goes,
    so that every name resolves to the inode it has at that moment."""

    MUTATING_UNMODELLED = {'sendfile', 'sendfile64', 'copy_file_range', 'splice', 'vmsplice',
                           'symlink', 'symlinkat', 'mknod', 'mknodat', 'truncate64',
                           'ftruncate64', 'io_uring_enter', 'io_submit'}

    def __init__(self, root, cwd, state, next_ino, untouchable):
        self.root = os.path.normpath(root)
        self.cwd = cwd
        self.state = state
        self.next_ino = next_ino
        self.untouchable = untouchable
        self.fds = {}
        self.ops = []
        self.names = {ino: path for path, ino in state.entries.items()}

    # -- paths
    def rel(self, path):
        path = os.path.normpath(path)
        if path == self.root:
            return ''
        if path.startswith(self.root + '/'):
            return path[len(self.root) + 1:]
        return None

    def resolve(self, dirarg, patharg):
        """The node-relative name of a call's path argument, taken from the
        folder `dirarg` (a descriptor; None: the working folder), or None
        for a file outside the node."""
        path = str_of(patharg).decode('latin-1')
        if not path.startswith('/'):
            if dirarg is None:
                base = self.cwd
            else:
                dfd, base = fd_of(dirarg)
                if dfd == AT_FDCWD and base is None:
                    base = self.cwd
            if base is None:
                raise TraceError('a relative name without its folder: run strace with -y')
            path = os.path.join(base, path)
        return self.rel(path)

    def fd_rel(self, arg):
        fd, _ = fd_of(arg)
        return self.fds.get(fd)

    # -- ops
    def emit(self, kind, obj, args, text):
        name = self.names.get(obj[1], '?') if obj and obj[0] == 'ino' else None
        op = Op(kind, obj, args, text, name)
        self.state.apply(op)
        self.ops.append(op)
        if kind == 'create' and self.names.get(args[1], '(').startswith('('):
            self.names[args[1]] = args[0]
        if kind in ('rename', 'exchange'):
            for path, ino in self.state.entries.items():
                if path in args:
                    self.names[ino] = path

    def guard(self, rel, what):
        if rel in self.untouchable:
            raise TraceError('the run %s %s, which the test writes itself' % (what, rel))

    def new_ino(self):
        self.next_ino += 1
        return self.next_ino - 1

    def do_open(self, rel, flags, ret, text):
        if rel is None:
            return None
        if rel in self.state.dirs or (flags & O_TMPFILE) == O_DIRECTORY:
            if (flags & O_TMPFILE) == O_TMPFILE:
                ino = self.new_ino()
                self.state.data[ino] = bytearray()
                self.names[ino] = '(unnamed file in %s)' % (rel or '.')
                return OpenFile(ino=ino, path=rel)
            return OpenFile(dir=rel, path=rel)
        writing = (flags & O_ACCMODE) != 0
        if writing:
            self.guard(rel, 'opened for writing')
        if rel in self.untouchable:
            return None
        ino = self.state.entries.get(rel)
        if ino is None:
            if not flags & O_CREAT:
                raise TraceError('opened %s, which the model lacks: %s' % (rel, text))
            ino = self.new_ino()
            self.emit('create', ('dir', parent(rel)), (rel, ino), text)
        elif flags & O_TRUNC and writing:
            self.emit('trunc', ('ino', ino), (0,), text)
        return OpenFile(ino=ino, append=bool(flags & O_APPEND), path=rel)

    def write_at(self, f, data, offset, text):
        if f is None or f.ino is None or not data:
            return
        self.emit('write', ('ino', f.ino), (offset, data), text)

    def sync(self, f, text):
        if f is None:
            return
        if f.dir is not None:
            self.emit('dirsync', ('dir', f.dir), (), text)
        elif f.ino is not None:
            self.emit('fsync', ('ino', f.ino), (), text)

    def entry_parent(self, *rels):
        # A rename across folders counts as an op of the folder it lands in.
        return ('dir', parent(rels[-1]))

    def read_log(self, lines):
        for line in lines:
            line = line.rstrip('\n')
            if not line or '+++' in line or line.split(' ', 1)[-1].startswith('---'):
                continue
            if '<unfinished' in line or 'resumed>' in line:
                raise TraceError('interleaved calls of several threads: not modelled')
            m = LINE.match(line)
            if not m:
                continue
            name, argtext, ret, retdeco = m.group(2), m.group(3), m.group(4), m.group(5)
            if ret == '?':
                continue
            ret = int(ret, 0)
            if ret < 0:
                continue  # a failed call changes nothing
            self.call(name, split_args(argtext), ret, retdeco, line[:200])

    def call(self, name, a, ret, retdeco, text):
        fds = self.fds
        if name == 'chdir':
            self.cwd = os.path.join(self.cwd, str_of(a[0]).decode('latin-1'))
            return
        if name == 'fchdir':
            f = self.fd_rel(a[0])
            self.cwd = fd_of(a[0])[1] or (os.path.join(self.root, f.dir) if f and f.dir is not None else None)
            return
        if name in ('openat', 'open', 'creat', 'openat2'):
            if name == 'openat':
                rel = self.resolve(a[0], a[1])
                flags = num_of(a[2])
            elif name == 'openat2':
                rel = self.resolve(a[0], a[1])
                flags = num_of(re.search(r'flags=(0x[0-9a-f]+|\d+)', a[2]).group(1))
            elif name == 'open':
                rel = self.resolve(None, a[0])
                flags = num_of(a[1])
            else:
                rel = self.resolve(None, a[0])
                flags = O_CREAT | O_TRUNC | 1
            fds[ret] = self.do_open(rel, flags, ret, text)
        elif name == 'close':
            fds.pop(fd_of(a[0])[0], None)
        elif name in ('dup', 'dup2', 'dup3') or (name == 'fcntl' and a[1] in ('0x0', '0', '0x406', '1030')):
            fds[ret] = fds.get(fd_of(a[0])[0])
        elif name in ('read', 'readv'):
            f = self.fd_rel(a[0])
            if f is not None:
                f.pos += ret
        elif name == 'lseek':
            f = self.fd_rel(a[0])
            if f is not None:
                f.pos = ret
        elif name in ('write', 'writev'):
            f = self.fd_rel(a[0])
            if f is None:
                return
            data = str_of(a[1]) if name == 'write' else iov_data(a[1])
            data = data[:ret]
            if f.ino is not None:
                self.guard(self.names.get(f.ino), 'wrote')
                off = len(self.state.data.get(f.ino, b'')) if f.append else f.pos
                self.write_at(f, data, off, text)
                f.pos = off + len(data)
        elif name in ('pwrite64', 'pwritev', 'pwritev2'):
            f = self.fd_rel(a[0])
            if f is None:
                return
            data = str_of(a[1]) if name == 'pwrite64' else iov_data(a[1])
            off = num_of(a[3] if name == 'pwrite64' else a[3])
            if f.append:
                off = len(self.state.data.get(f.ino, b''))  # Linux appends in O_APPEND
            self.write_at(f, data[:ret], off, text)
        elif name == 'ftruncate':
            f = self.fd_rel(a[0])
            if f is not None and f.ino is not None:
                self.emit('trunc', ('ino', f.ino), (num_of(a[1]),), text)
        elif name == 'truncate':
            rel = self.resolve(None, a[0])
            if rel is not None:
                self.emit('trunc', ('ino', self.state.entries[rel]), (num_of(a[1]),), text)
        elif name == 'fallocate':
            f = self.fd_rel(a[0])
            if f is not None and f.ino is not None and not num_of(a[1]) & FALLOC_FL_KEEP_SIZE:
                end = num_of(a[2]) + num_of(a[3])
                if end > len(self.state.data.get(f.ino, b'')):
                    self.emit('trunc', ('ino', f.ino), (end,), text)
        elif name in ('fsync', 'fdatasync'):
            self.sync(self.fd_rel(a[0]), text)
        elif name == 'sync_file_range':
            # It only starts writeback (or waits for pages already under
            # it): no size, no directory entry and no disk cache is made
            # durable by it, so it is no barrier and no op of the model.
            return
        elif name in ('sync', 'syncfs'):
            self.emit('sync', None, (), text)
        elif name in ('rename', 'renameat', 'renameat2'):
            if name == 'rename':
                src, dst, flags = self.resolve(None, a[0]), self.resolve(None, a[1]), 0
            else:
                src, dst = self.resolve(a[0], a[1]), self.resolve(a[2], a[3])
                flags = num_of(a[4]) if name == 'renameat2' else 0
            if src is None and dst is None:
                return
            if src is None or dst is None:
                raise TraceError('a rename into or out of the node: ' + text)
            self.guard(dst, 'renamed onto')
            if src in self.state.dirs:
                raise TraceError('a renamed folder is not modelled: ' + text)
            kind = 'exchange' if flags & RENAME_EXCHANGE else 'rename'
            self.emit(kind, self.entry_parent(src, dst), (src, dst), text)
        elif name in ('link', 'linkat'):
            if name == 'link':
                src, dst = self.resolve(None, a[0]), self.resolve(None, a[1])
                ino = self.state.entries.get(src)
            else:
                dst = self.resolve(a[2], a[3])
                flags = num_of(a[4])
                if flags & AT_EMPTY_PATH:
                    f = self.fd_rel(a[0])
                    ino = f.ino if f else None
                else:
                    path = str_of(a[1]).decode('latin-1')
                    m = re.match(r'^/proc/self/fd/(\d+)$', path)
                    if m:
                        f = fds.get(int(m.group(1)))
                        ino = f.ino if f else None
                    else:
                        ino = self.state.entries.get(self.resolve(a[0], a[1]))
            if dst is None:
                return
            if ino is None:
                raise TraceError('a link of a file outside the node: ' + text)
            self.guard(dst, 'linked')
            self.emit('create', ('dir', parent(dst)), (dst, ino), text)
        elif name in ('unlink', 'unlinkat', 'rmdir'):
            if name == 'unlinkat':
                rel = self.resolve(a[0], a[1])
                is_dir = bool(num_of(a[2]) & AT_REMOVEDIR)
            else:
                rel = self.resolve(None, a[0])
                is_dir = name == 'rmdir'
            if rel is None:
                return
            self.guard(rel, 'removed')
            self.emit('rmdir' if is_dir else 'unlink', ('dir', parent(rel)), (rel,), text)
        elif name in ('mkdir', 'mkdirat'):
            rel = self.resolve(None, a[0]) if name == 'mkdir' else self.resolve(a[0], a[1])
            if rel is not None:
                self.emit('mkdir', ('dir', parent(rel)), (rel,), text)
        elif name in ('mmap', 'mmap2'):
            # A shared, writable mapping of a node file would write behind
            # the log's back.
            if len(a) >= 5 and a[4] not in ('-1',):
                f = self.fd_rel(a[4])
                if f is not None and f.ino is not None and num_of(a[2]) & 2 and num_of(a[3]) & 1:
                    raise TraceError('a shared writable mapping of a node file: ' + text)
        elif name in self.MUTATING_UNMODELLED:
            raise TraceError('a call the model does not know: ' + text)


def read_trace(path, root, cwd, before, untouchable):
    """The Ops of the run logged in `path`, on the files below `root`, whose
    state before the run is `before` (a (ModelState, next inode) pair); the
    run started in the folder `cwd`."""
    state, next_ino = before
    reader = TraceReader(root, cwd, state.copy(), next_ino, untouchable)
    with open(path, 'r', encoding='latin-1') as f:
        reader.read_log(f)
    return reader.ops, reader.state, reader.names
