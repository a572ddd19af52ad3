#!/usr/bin/env python3
"""Labels the human-looking strings of movies' scripts: shown or not.

    label_strings.py CORPUS_DIR > labels.tsv

An independent reading of the bytecode, written apart from host/script
and sharing none of its code: each movie's AS1/AS2 actions and AS3 ABC
are disassembled, the stack is simulated instruction by instruction, and
every string literal gets the instruction that consumes it (what pops
it). A string is *human-looking* when it holds two words of letters
(letters, a space, letters) or a letter past ASCII, and is no URL, path
or file name. Its label follows from its consumer, through the values it
flows into (a concatenation, an array, an object, a variable that is
fetched elsewhere in the movie):

  shown      it becomes the value of a property a player shows: text,
             htmlText, label, title, an edit field's variable, the name
             or description of accessibility properties; an argument of
             addItem/addItemAt (the label), appendText, replaceSel,
             replaceText, Alert.show, setText
  not-shown  it is consumed by a trace, a throw or a new Error, a
             comparison, a property of any other name, an argument of any
             other method or function, a name operand (a variable,
             member, class or frame label), getURL, or it is stored in a
             variable that nothing fetches into a shown place
  unclear    the consumer decides nothing alone: returned from a function,
             passed to a function of the movie's own, cut off by the end
             of a block

The evidence column says what consumed the string (and where it flowed).
"""
import glob
import os
import re
import struct
import sys
import zlib

SHOWN_PROPS = {"text", "htmlText", "label", "title"}
ACC_OWNERS = {"_accProps", "accessibilityProperties", "AccessibilityProperties"}
SHOWN_CALLS = {"addItem": 0, "addItemAt": 1, "appendText": 0,
               "replaceSel": 0, "replaceSelectedText": 0, "replaceText": 2,
               "setText": 0}
NOISE_FUNCS = {"trace", "Error", "fscommand", "getURL", "gotoAndPlay",
               "gotoAndStop", "loadMovie", "loadVariables", "navigateToURL"}


def as_read(text):
    """The text of a string that is HTML markup, else the string."""
    if re.search(r"<[A-Za-z/]", text):
        text = re.sub(r"<[^>]*>", " ", text)
        text = re.sub(r"<[^>]*$", " ", text)
        text = re.sub(r"&[a-z]+;|&#\w+;", " ", text)
    return text


def human(text):
    text = as_read(text)
    if re.search(r"://|\.(swf|xml|jpg|png|gif|mp3|flv|as|txt|php|html?)\b",
                 text, re.I) or text.startswith(("/", "_level")):
        return False
    if re.search(r"[^\x00-\x7f]", text) and re.search(r"[^\W\d_]", text):
        return True
    return re.search(r"[A-Za-z]{2,}[ ]+[A-Za-z]{2,}", text) is not None


# --- movies -----------------------------------------------------------------

def body_of(data):
    if data[:3] == b"CWS":
        try:
            return zlib.decompressobj().decompress(data[8:])
        except zlib.error:
            return None
    if data[:3] == b"FWS":
        return data[8:]
    return None


def tags(body, at):
    while at + 2 <= len(body):
        header = struct.unpack_from("<H", body, at)[0]
        at += 2
        code, length = header >> 6, header & 63
        if length == 63:
            if at + 4 > len(body):
                return
            length = struct.unpack_from("<I", body, at)[0]
            at += 4
        if code == 0:
            return
        yield code, body[at:at + length]
        at += length


def scripts(body, depth=0, fields=None):
    """(kind, bytes) of each script; fields gets the edit fields' variables."""
    if depth == 0:
        at = (5 + 4 * (body[0] >> 3) + 7) // 8 + 4
    else:
        at = 0
    for code, data in tags(body, at):
        if code == 12:
            yield "as2", data
        elif code == 59 and len(data) > 2:
            yield "as2", data[2:]
        elif code == 72:
            yield "as3", data
        elif code == 82:
            end = data.find(b"\0", 4)
            if end > 0:
                yield "as3", data[end + 1:]
        elif code == 39 and depth < 4 and len(data) > 4:
            yield from scripts(data[4:], depth + 1, fields)
        elif code == 37 and fields is not None:
            name = edit_variable(data)
            if name:
                fields.add(re.split(r"[.:/]", name)[-1])


def edit_variable(data):
    try:
        at = 2
        at += (5 + 4 * (data[at] >> 3) + 7) // 8
        f1, f2 = data[at], data[at + 1]
        at += 2
        if f1 & 1:
            at += 2
        if f2 & 0x80:
            at = data.index(b"\0", at) + 1
        if f1 & 1 or f2 & 0x80:
            at += 2
        if f1 & 4:
            at += 4
        if f1 & 2:
            at += 2
        if f2 & 0x20:
            at += 9
        end = data.index(b"\0", at)
        return data[at:end].decode("utf-8", "replace")
    except (IndexError, ValueError):
        return ""


# --- a value graph ------------------------------------------------------------

class Node:
    """A value on a simulated stack: what made it, what consumed it."""
    __slots__ = ("op", "literal", "consumer", "role", "parts", "name",
                 "number", "copies")

    def __init__(self, op, literal=None, parts=(), name=None):
        self.op = op            # what made it
        self.literal = literal  # a string literal
        self.consumer = None    # (op, operand role, detail)
        self.role = None
        self.parts = parts      # nodes it was made of
        self.name = name        # a fetch: the name it was fetched by
        self.number = None      # a numeric literal
        self.copies = []        # copies of it (dup, a register): consumed apart


def function_params(op, data):
    """The name of a function record and its parameters (name, register)."""
    try:
        end = data.index(b"\0")
        name = data[:end].decode("utf-8", "replace")
        at = end + 1
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        if op == 0x8E:
            at += 3
        params = []
        for _ in range(count):
            register = 0
            if op == 0x8E:
                register = data[at]
                at += 1
            end = data.index(b"\0", at)
            params.append((data[at:end].decode("utf-8", "replace"), register))
            at = end + 1
        return name, params
    except (ValueError, IndexError, struct.error):
        return "", []


class Graph:
    def __init__(self):
        self.functions = {}   # name -> its parameters' names
        self.strings = []     # (node, as)
        self.fetches = {}     # name -> [nodes fetched by it]
        self.stores = []      # (name, node, owner)

    def note_fetch(self, name, node):
        if name:
            self.fetches.setdefault(name, []).append(node)


def copy_of(node, op):
    """A copy of node's value, consumed on its own."""
    if node is None:
        return None
    copy = Node(op, name=node.name)
    copy.parts = node.parts
    copy.number = node.number
    node.copies.append(copy)
    return copy


def consume(node, op, role, detail=None):
    if node is not None and node.consumer is None:
        node.consumer = (op, role, detail)


# --- AS1/AS2 --------------------------------------------------------------------

AS2_SIMPLE = {}
for c in (0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x28, 0x81, 0x83, 0x8A, 0x8B,
          0x8C, 0x8F):
    AS2_SIMPLE[c] = (0, 0)
for c in (0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x21, 0x22,
          0x29, 0x2B, 0x3A, 0x3F, 0x47, 0x48, 0x49, 0x54, 0x60, 0x61, 0x62,
          0x63, 0x64, 0x65, 0x66, 0x67, 0x68):
    AS2_SIMPLE[c] = (2, 1)
for c in (0x12, 0x14, 0x18, 0x30, 0x31, 0x32, 0x33, 0x36, 0x37, 0x3B, 0x44,
          0x45, 0x46, 0x4A, 0x4B, 0x50, 0x51, 0x55):
    AS2_SIMPLE[c] = (1, 1)
for c in (0x15, 0x35):
    AS2_SIMPLE[c] = (3, 1)
for c in (0x17, 0x20, 0x25, 0x26, 0x2A, 0x3E, 0x41, 0x8D, 0x94, 0x9D, 0x9E,
          0x9F):
    AS2_SIMPLE[c] = (1, 0)
for c in (0x23, 0x24, 0x27):
    AS2_SIMPLE[c] = (3, 0)
AS2_SIMPLE[0x34] = (0, 1)
AS2_SIMPLE[0x69] = (2, 0)
AS2_SIMPLE[0x9A] = (2, 0)
AS2_NAMES = {0x0A: "Add", 0x21: "StringAdd", 0x47: "Add2", 0x26: "Trace",
             0x2A: "Throw", 0x3E: "Return", 0x9A: "GetURL2", 0x9D: "If",
             0x17: "Pop", 0x9F: "GotoFrame2", 0x8D: "WaitForFrame2"}
CONCAT = {"Add", "StringAdd", "Add2", "add", "convert_s", "coerce_s",
          "coerce_a", "coerce", "astype", "dup"}


def literal_name(node):
    return node.literal if node is not None and node.literal is not None else None


def walk_as2(code, graph, fields, latin1):
    stack, pool, regs = [], [], {}
    pc, ends = 0, []

    def pop():
        return stack.pop() if stack else None

    def text(raw):
        if latin1:
            try:
                return raw.decode("utf-8")
            except UnicodeDecodeError:
                return raw.decode("latin-1")
        return raw.decode("utf-8", "replace")

    while pc < len(code):
        while ends and pc >= ends[-1][0]:
            _, saved = ends.pop()
            stack[:] = saved
        op = code[pc]
        pc += 1
        if op == 0:
            if not ends:
                break
            continue
        data = b""
        if op >= 0x80:
            if pc + 2 > len(code):
                break
            n = struct.unpack_from("<H", code, pc)[0]
            pc += 2
            data = code[pc:pc + n]
            if len(data) < n:
                break
            pc += n
        if op == 0x88:
            count = struct.unpack_from("<H", data, 0)[0] if len(data) >= 2 else 0
            pool = [text(s) for s in data[2:].split(b"\0")[:count]]
        elif op == 0x96:
            at = 0
            while at < len(data):
                t = data[at]
                at += 1
                if t == 0:
                    end = data.find(b"\0", at)
                    end = len(data) if end < 0 else end
                    node = Node("Push", text(data[at:end]))
                    at = end + 1
                    graph.strings.append((node, 2))
                elif t in (1, 7):
                    node = Node("Push")
                    if at + 4 <= len(data):
                        node.number = struct.unpack_from("<i" if t == 7 else "<f", data, at)[0]
                    at += 4
                elif t == 6:
                    node = Node("Push")
                    if at + 8 <= len(data):
                        node.number = struct.unpack("<d", data[at + 4:at + 8] + data[at:at + 4])[0]
                    at += 8
                elif t in (4, 5, 8):
                    if t == 4:
                        held = regs.get(data[at]) if at < len(data) else None
                        node = copy_of(held, "Register") if held else Node("Register")
                        if held is not None and held.op == "parameter":
                            graph.note_fetch(held.name, node)
                    elif t == 8 and at < len(data):
                        idx = data[at]
                        node = Node("Push", pool[idx] if idx < len(pool) else None)
                        if node.literal is not None:
                            graph.strings.append((node, 2))
                    else:
                        node = Node("Push")
                    at += 1
                elif t == 9:
                    idx = struct.unpack_from("<H", data, at)[0] if at + 2 <= len(data) else 1 << 20
                    node = Node("Push", pool[idx] if idx < len(pool) else None)
                    if node.literal is not None:
                        graph.strings.append((node, 2))
                    at += 2
                elif t in (2, 3):
                    node = Node("Push")
                else:
                    break
                stack.append(node)
        elif op in (0x0A, 0x21, 0x47):
            b, a = pop(), pop()
            n = Node("Add", parts=(a, b))
            consume(a, "Add", "piece", n)
            consume(b, "Add", "piece", n)
            stack.append(n)
        elif op == 0x1C:
            name = pop()
            consume(name, "GetVariable", "name")
            path = literal_name(name) or ""
            last = re.split(r"[.:/]", path)[-1]
            owner = re.split(r"[.:/]", path)[-2] if re.search(r"[.:/]", path) else ""
            n = Node("GetVariable", name=last)
            n.parts = (owner,)
            graph.note_fetch(last, n)
            stack.append(n)
        elif op == 0x4E:
            name, obj = pop(), pop()
            consume(name, "GetMember", "name")
            consume(obj, "GetMember", "object")
            member = literal_name(name) or ""
            n = Node("GetMember", name=member, parts=(obj,))
            graph.note_fetch(member, n)
            stack.append(n)
        elif op == 0x4F:
            value, name, obj = pop(), pop(), pop()
            member = literal_name(name) or ""
            owner = obj.name if obj is not None else ""
            consume(value, "SetMember", "value", (member, owner))
            consume(name, "SetMember", "name")
            consume(obj, "SetMember", "object")
            graph.stores.append((member, value, owner))
        elif op in (0x1D, 0x3C):
            value, name = pop(), pop()
            path = literal_name(name) or ""
            parts = re.split(r"[.:/]", path)
            last, owner = parts[-1], parts[-2] if len(parts) > 1 else ""
            role = "SetVariable" if op == 0x1D else ("DefineLocal" if not ends else "DefineLocal in a function")
            consume(value, role, "value", (last, owner))
            consume(name, role, "name")
            if role != "DefineLocal in a function":
                graph.stores.append((last, value, owner))
        elif op == 0x42 or op == 0x43:
            count = pop()
            k = count_of(count)
            node = Node("InitArray" if op == 0x42 else "InitObject")
            items = []
            for i in range(k if op == 0x42 else 2 * k):
                items.append(pop())
            if op == 0x42:
                for item in items:
                    consume(item, "InitArray", "element", node)
            else:
                for i in range(0, len(items), 2):
                    value, key = items[i], items[i + 1] if i + 1 < len(items) else None
                    consume(key, "InitObject", "name")
                    consume(value, "InitObject", "member", (literal_name(key) or "", node))
            stack.append(node)
        elif op in (0x52, 0x53, 0x3D, 0x40):
            name = pop()
            obj = pop() if op in (0x52, 0x53) else None
            args = [pop() for _ in range(count_of(pop()))]
            fname = literal_name(name) or ""
            kind = {0x52: "CallMethod", 0x53: "NewMethod", 0x3D: "CallFunction",
                    0x40: "NewObject"}[op]
            consume(name, kind, "name")
            consume(obj, kind, "object")
            for i, arg in enumerate(args):
                consume(arg, kind, "argument", (fname, i, obj.name if obj else ""))
            stack.append(Node(kind))
        elif op == 0x4C:
            top = stack[-1] if stack else None
            stack.append(copy_of(top, "PushDuplicate"))
        elif op == 0x4D:
            a, b = pop(), pop()
            stack.extend([a, b])
        elif op == 0x87:
            if data and stack:
                regs[data[0]] = copy_of(stack[-1], "StoreRegister")
        elif op in (0x9B, 0x8E):
            size = struct.unpack_from("<H", data, len(data) - 2)[0] if len(data) >= 3 else 0
            ends.append((pc + size, list(stack)))
            stack = []
            regs = {}
            fname, params = function_params(op, data)
            if fname:
                graph.functions[fname] = [p for p, _ in params]
            for pname, register in params:
                if register:
                    regs[register] = Node("parameter", name=pname)
                    graph.note_fetch(pname, regs[register])
        elif op == 0x2C:
            pop()
            for _ in range(count_of(pop())):
                pop()
        elif op in AS2_SIMPLE:
            p, q = AS2_SIMPLE[op]
            name = AS2_NAMES.get(op, "action 0x%02X" % op)
            for _ in range(p):
                consume(pop(), name, "operand")
            for _ in range(q):
                stack.append(Node(name))
        else:
            pass


def count_of(node):
    if node is None or node.number is None or node.number != node.number:
        return 0
    return max(0, min(64, int(node.number)))


# --- AS3 ----------------------------------------------------------------------

class Abc:
    def __init__(self, data):
        self.d, self.at = data, 4
        self.strings, self.names, self.bodies = [""], [(None, 0)], []
        u = self.u30
        for width in (None, None):
            for _ in range(max(0, u() - 1)):
                u()
        for _ in range(max(0, u() - 1)):
            self.at += 8
        for _ in range(max(0, u() - 1)):
            n = u()
            self.strings.append(self.d[self.at:self.at + n].decode("utf-8", "replace"))
            self.at += n
        for _ in range(max(0, u() - 1)):
            self.at += 1
            u()
        for _ in range(max(0, u() - 1)):
            for _ in range(u()):
                u()
        for _ in range(max(0, u() - 1)):
            kind = self.byte()
            if kind in (0x07, 0x0D):
                u()
                self.names.append((u(), 0))
            elif kind in (0x0F, 0x10):
                self.names.append((u(), 1))
            elif kind in (0x11, 0x12):
                self.names.append((None, 2))
            elif kind in (0x09, 0x0E):
                name = u()
                u()
                self.names.append((name, 0))
            elif kind in (0x1B, 0x1C):
                u()
                self.names.append((None, 1))
            elif kind == 0x1D:
                u()
                for _ in range(u()):
                    u()
                self.names.append((None, 0))
            else:
                raise ValueError("multiname kind")
        for _ in range(u()):
            params = u()
            u()
            for _ in range(params):
                u()
            u()
            flags = self.byte()
            if flags & 0x08:
                for _ in range(u()):
                    u()
                    self.byte()
            if flags & 0x80:
                for _ in range(params):
                    u()
        for _ in range(u()):
            u()
            for _ in range(u()):
                u()
                u()
        classes = u()
        for _ in range(classes):
            u()
            u()
            if self.byte() & 0x08:
                u()
            for _ in range(u()):
                u()
            u()
            self.traits()
        for _ in range(classes):
            u()
            self.traits()
        for _ in range(u()):
            u()
            self.traits()
        for _ in range(u()):
            for _ in range(5):
                u()
            n = u()
            self.bodies.append(self.d[self.at:self.at + n])
            self.at += n
            for _ in range(5 * u()):
                u()
            self.traits()

    def byte(self):
        if self.at >= len(self.d):
            raise ValueError("cut off")
        self.at += 1
        return self.d[self.at - 1]

    def u30(self):
        value = 0
        for i in range(5):
            b = self.byte()
            value |= (b & 0x7F) << (7 * i)
            if not b & 0x80:
                break
        return value

    def traits(self):
        u = self.u30
        for _ in range(u()):
            u()
            kind = self.byte()
            if kind & 0x0F in (0, 6):
                u()
                u()
                if u():
                    self.byte()
            else:
                u()
                u()
            if kind & 0x40:
                for _ in range(u()):
                    u()

    def name(self, index):
        if index >= len(self.names):
            return None, 0
        s, rt = self.names[index]
        return (self.strings[s] if s is not None and s < len(self.strings) else None), rt


# opcode: (operand kinds, pops, pushes); "n" = a multiname, "c" = a count
A = {}
def op(codes, operands, pops, pushes):
    for c in codes:
        A[c] = (operands, pops, pushes)
op([0x01, 0x02, 0x09, 0xF3, 0x47, 0x1D], "", 0, 0)
op([0x03, 0x48, 0x29, 0x07, 0x1C, 0x30], "", 1, 0)
op([0x08, 0x06, 0x92, 0x94, 0xC2, 0xC3, 0xF0, 0xF1, 0xF2], "u", 0, 0)
op([0x10], "s", 0, 0)
op([0x11, 0x12], "s", 1, 0)
op(list(range(0x0C, 0x10)) + list(range(0x13, 0x1B)), "s", 2, 0)
op([0x20, 0x21, 0x26, 0x27, 0x28, 0x57, 0x64, 0xD0, 0xD1, 0xD2, 0xD3], "", 0, 1)
op([0x24, 0x65], "b", 0, 1)
op([0x25, 0x2D, 0x2E, 0x2F, 0x31, 0x40, 0x5A, 0x5F, 0x6E, 0x62], "u", 0, 1)
op([0x63, 0x6F], "u", 1, 0)
op([0xD4, 0xD5, 0xD6, 0xD7], "", 1, 0)
op([0x32], "uu", 0, 1)
op([0x1E, 0x1F, 0x23, 0x87, 0xB3, 0xB4, 0xB1] + list(range(0xA1, 0xB1)) +
   [0xC5, 0xC6, 0xC7], "", 2, 1)
op([0x3A, 0x3B, 0x3C, 0x3D, 0x3E], "", 2, 0)
op(list(range(0x35, 0x3A)) + [0x50, 0x51, 0x52, 0x71, 0x72, 0x73, 0x74, 0x75,
   0x76, 0x78, 0x81, 0x83, 0x84, 0x88, 0x90, 0x91, 0x93, 0x95, 0x96, 0x97,
   0xC0, 0xC1, 0xC4, 0x70, 0x77, 0x82, 0x85, 0x89], "", 1, 1)
op([0x80, 0x86, 0x58, 0x6C, 0xB2], "u", 1, 1)
op([0x6D], "u", 2, 0)
OPNAMES = {0xA0: "add", 0x70: "convert_s", 0x85: "coerce_s", 0x82: "coerce_a",
           0x80: "coerce", 0x86: "astype", 0x03: "throw", 0x48: "returnvalue",
           0x29: "pop", 0x63: "setlocal"}


def walk_as3(abc, graph):
    for code in abc.bodies:
        stack, locals_, pc = [], {}, 0

        def pop():
            return stack.pop() if stack else None

        def u30():
            nonlocal pc
            value = 0
            for i in range(5):
                b = code[pc]
                pc += 1
                value |= (b & 0x7F) << (7 * i)
                if not b & 0x80:
                    break
            return value

        try:
            while pc < len(code):
                o = code[pc]
                pc += 1
                if o == 0x2C:
                    i = u30()
                    node = Node("pushstring", abc.strings[i] if i < len(abc.strings) else None)
                    if node.literal is not None:
                        graph.strings.append((node, 3))
                    stack.append(node)
                elif o == 0xA0:
                    b, a = pop(), pop()
                    n = Node("add", parts=(a, b))
                    consume(a, "add", "piece", n)
                    consume(b, "add", "piece", n)
                    stack.append(n)
                elif o in (0x70, 0x85, 0x82, 0x89, 0x77, 0x80, 0x86):
                    if o in (0x80, 0x86):
                        u30()
                    v = pop()
                    n = Node(OPNAMES.get(o, "convert"), parts=(v,))
                    consume(v, n.op, "piece", n)
                    stack.append(n)
                elif o in (0x62, 0xD0, 0xD1, 0xD2, 0xD3):
                    i = u30() if o == 0x62 else o - 0xD0
                    held = locals_.get(i)
                    stack.append(copy_of(held, "getlocal") if held else Node("getlocal"))
                elif o in (0x63, 0xD4, 0xD5, 0xD6, 0xD7):
                    i = u30() if o == 0x63 else o - 0xD4
                    v = pop()
                    locals_[i] = v
                elif o == 0x2A:
                    stack.append(copy_of(stack[-1], "dup") if stack else None)
                elif o == 0x2B:
                    a, b = pop(), pop()
                    stack.extend([a, b])
                elif o in (0x60, 0x5D, 0x5E, 0x66, 0x59, 0x6A, 0x04):
                    name, rt = abc.name(u30())
                    runtime = [pop() for _ in range(rt)]
                    obj = pop() if o in (0x66, 0x59, 0x6A, 0x04) else None
                    for r in runtime:
                        consume(r, "runtime name", "name")
                    kind = {0x60: "getlex", 0x5D: "findpropstrict", 0x5E: "findproperty",
                            0x66: "getproperty", 0x59: "getdescendants",
                            0x6A: "deleteproperty", 0x04: "getsuper"}[o]
                    consume(obj, kind, "object")
                    n = Node(kind, name=name if o in (0x60, 0x66) else None)
                    if o in (0x60, 0x66):
                        n.parts = (obj,)
                        graph.note_fetch(name, n)
                    stack.append(n)
                elif o in (0x61, 0x68, 0x05):
                    name, rt = abc.name(u30())
                    value = pop()
                    runtime = [pop() for _ in range(rt)]
                    obj = pop()
                    owner = obj.name if obj is not None else ""
                    if obj is not None and obj.op == "constructprop":
                        owner = obj.name
                    consume(value, "setproperty", "value", (name or "", owner or ""))
                    for r in runtime:
                        consume(r, "runtime name", "name")
                    consume(obj, "setproperty", "object")
                    if name:
                        graph.stores.append((name, value, owner or ""))
                elif o in (0x46, 0x4C, 0x4F, 0x45, 0x4E, 0x4A):
                    name, rt = abc.name(u30())
                    argc = u30()
                    args = [pop() for _ in range(argc)][::-1]
                    runtime = [pop() for _ in range(rt)]
                    obj = pop()
                    kind = "constructprop" if o == 0x4A else "callproperty"
                    for i, arg in enumerate(args):
                        consume(arg, kind, "argument", (name or "", i, obj.name if obj else ""))
                    consume(obj, kind, "object")
                    if o not in (0x4F, 0x4E):
                        stack.append(Node(kind, name=name))
                elif o in (0x41, 0x42, 0x43, 0x44, 0x49, 0x53):
                    if o in (0x43, 0x44):
                        u30()
                    argc = u30()
                    args = [pop() for _ in range(argc)]
                    for arg in args:
                        consume(arg, "call", "argument", ("", 0, ""))
                    pop()
                    if o == 0x41:
                        pop()
                    if o != 0x49:
                        stack.append(Node("call"))
                elif o == 0x55:
                    argc = u30()
                    node = Node("newobject")
                    for _ in range(argc):
                        value, key = pop(), pop()
                        consume(key, "newobject", "name")
                        consume(value, "newobject", "member", (literal_name(key) or "", node))
                    stack.append(node)
                elif o == 0x56:
                    argc = u30()
                    node = Node("newarray")
                    for _ in range(argc):
                        consume(pop(), "newarray", "element", node)
                    stack.append(node)
                elif o == 0x1B:
                    pc += 3
                    cases = u30()
                    pc += 3 * (cases + 1)
                    pop()
                elif o == 0xEF:
                    pc += 1
                    u30()
                    pc += 1
                    u30()
                elif o in A:
                    operands, pops, pushes = A[o]
                    for kind in operands:
                        if kind == "u":
                            u30()
                        elif kind == "b":
                            pc += 1
                        elif kind == "s":
                            pc += 3
                    name = OPNAMES.get(o, "op 0x%02X" % o)
                    for _ in range(pops):
                        consume(pop(), name, "operand")
                    for _ in range(pushes):
                        stack.append(Node(name))
                else:
                    break
        except IndexError:
            pass


# --- labels ---------------------------------------------------------------------

def shown_store(member, owner, fields, as_version):
    if owner in ACC_OWNERS:
        return member in ("name", "description")
    if member in SHOWN_PROPS:
        return True
    return as_version == 2 and member in fields


def judge(node, graph, fields, as_version, depth=0):
    """(label, evidence) of where the value of node goes: shown where it or
    any copy of it is shown."""
    label, why = judge_one(node, graph, fields, as_version, depth)
    if label != "shown":
        for copy in node.copies[:16]:
            other, because = judge(copy, graph, fields, as_version, depth)
            if other == "shown":
                return other, copy.op + " > " + because
            if label == "unclear" and other == "not-shown":
                label, why = other, copy.op + " > " + because
    return label, why


def judge_one(node, graph, fields, as_version, depth=0):
    c = node.consumer
    if c is None:
        return "unclear", "not consumed in its block"
    op, role, detail = c
    if role == "piece":
        label, why = judge(detail, graph, fields, as_version, depth)
        return label, op + " > " + why
    if role in ("element", "member"):
        target = detail if role == "element" else detail[1]
        if role == "member" and detail[0] == "label":
            label, why = judge(target, graph, fields, as_version, depth)
            if "addItem" in why:
                return "shown", "label of an item > " + why
        if role == "member" and detail[0] in ("name", "description"):
            label, why = judge(target, graph, fields, as_version, depth)
            if "_accProps" in why:
                return "shown", "accessibility " + detail[0] + " > " + why
        label, why = judge(target, graph, fields, as_version, depth)
        if label == "shown" and role == "member" and detail[0] not in ("label",):
            return "not-shown", "member %s of an object > %s" % (detail[0], why)
        return label, "%s of %s > %s" % (role, op, why)
    if op in ("SetMember", "setproperty", "SetVariable", "DefineLocal") and role == "value":
        member, owner = detail
        if shown_store(member, owner, fields, as_version):
            return "shown", "%s %s.%s" % (op, owner, member)
        if member == "_accProps" and depth < 2:
            return "not-shown", "%s _accProps" % op
        # Stored: shown where a fetch of the name reaches a shown place.
        if depth < 2:
            for fetched in graph.fetches.get(member, []):
                if fetched.consumer is None:
                    continue
                label, why = judge(fetched, graph, fields, as_version, depth + 1)
                if label == "shown":
                    return "shown", "%s %s, fetched > %s" % (op, member, why)
                fop, frole, _ = fetched.consumer
                if fop in ("GetMember", "getproperty") and frole == "object":
                    pass
            for fetched in graph.fetches.get(member, []):
                parent = fetched.consumer
                if parent and parent[0] in ("GetMember", "getproperty") and parent[1] == "object":
                    for element in graph.fetches.get("", []) + [n for ns in graph.fetches.values() for n in ns]:
                        if element.parts and element.parts[0] is fetched:
                            label, why = judge(element, graph, fields, as_version, depth + 1)
                            if label == "shown":
                                return "shown", "%s %s, an element fetched > %s" % (op, member, why)
        return "not-shown", "%s %s.%s" % (op, owner, member)
    if op in ("CallMethod", "callproperty", "CallFunction", "NewObject",
              "NewMethod", "constructprop", "call") and role == "argument":
        name, index, owner = detail
        if name in SHOWN_CALLS and SHOWN_CALLS[name] == index:
            return "shown", "%s %s argument %d" % (op, name, index)
        if name == "show" and owner == "Alert" and index == 0:
            return "shown", "Alert.show"
        if name in NOISE_FUNCS or name in ("Error", "trace") or op in ("CallMethod", "callproperty", "NewObject", "constructprop", "NewMethod"):
            return "not-shown", "%s %s argument %d" % (op, name or "?", index)
        params = graph.functions.get(name)
        if params is not None and index < len(params) and depth < 3:
            for fetched in graph.fetches.get(params[index], []):
                label, why = judge(fetched, graph, fields, as_version, depth + 1)
                if label == "shown":
                    return "shown", "%s %s argument %d, its parameter %s > %s" % (op, name, index, params[index], why)
            return "not-shown", "%s %s argument %d: its parameter %s reaches nothing shown" % (op, name, index, params[index])
        return "unclear", "%s %s argument %d (a function not in the movie)" % (op, name or "?", index)
    if op in ("Return", "returnvalue"):
        return "unclear", "returned"
    return "not-shown", "%s %s" % (op, role)


def label_movie(path, corpus):
    data = open(path, "rb").read()
    body = body_of(data)
    if not body:
        return []
    fields, rows = set(), []
    graph2, graph3 = Graph(), Graph()
    try:
        blocks = list(scripts(body, 0, fields))
    except (IndexError, struct.error):
        return []
    for kind, code in blocks:
        if kind == "as2":
            walk_as2(code, graph2, fields, data[3] < 6)
        else:
            try:
                walk_as3(Abc(code), graph3)
            except (ValueError, IndexError):
                pass
    name = os.path.relpath(path, corpus)
    for graph, as_version in ((graph2, 2), (graph3, 3)):
        seen = set()
        for node, _ in graph.strings:
            text = node.literal
            if text in seen or not human(text):
                continue
            seen.add(text)
            label, why = judge(node, graph, fields, as_version)
            rows.append((name, as_version, text, label, why))
    return rows


def clean(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    corpus = sys.argv[1]
    print("file\tas\tstring\tlabel\tevidence")
    for path in sorted(glob.glob(os.path.join(corpus, "*", "*.swf"))):
        for name, as_version, text, label, why in label_movie(path, corpus):
            print("\t".join([name, str(as_version), clean(text), label, clean(why)]))


if __name__ == "__main__":
    main()
