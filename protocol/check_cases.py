#!/usr/bin/python3
"""Runs the golden cases of protocol/cases against the schema alone.

A reader built from nothing but protocol/schema.json (its members and their kinds, each
message's required members, defaults, enumerations and limits) must decode every text of
messages.json as the case says, and Python's own JSON writer must give each canonical text.
So the schema is complete enough to write a client from, and the cases agree with it; the kit
(tests/kit) and the page (web/test) run the same files against their code. The frame and
browser-link cases are checked with the standard library as a Python client would do it.
Python 3 standard library only.
"""

import json
import math
import os
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
INT64 = (-(2 ** 63), 2 ** 63 - 1)


def load(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return json.load(f)


SCHEMA = load("schema.json")


class ReaderError(Exception):
    """The JSON reader's own failure."""


class ProtocolError(Exception):
    def __init__(self, form, value):
        super().__init__(SCHEMA["errors"][form]["form"] % value)


def from_snake_case(name):
    core = name.strip("_")
    if not core:
        return name
    lead = name[: len(name) - len(name.lstrip("_"))]
    trail = name[len(name.rstrip("_")):]
    pieces = [p for p in core.split("_") if p]
    if len(pieces) == 1:
        return name
    return lead + pieces[0].lower() + "".join(p[:1].upper() + p[1:].lower() for p in pieces[1:]) + trail


def of_kind(kind, value):
    if kind == "string":
        return isinstance(value, str)
    if kind == "integer":
        return isinstance(value, int) and not isinstance(value, bool) and INT64[0] <= value <= INT64[1]
    if kind == "float":
        return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)
    if kind == "boolean":
        return isinstance(value, bool)
    if kind == "string_list":
        return type(value) is list and all(isinstance(v, str) for v in value)
    raise AssertionError(f"unknown kind {kind}")


class JsonObject(list):
    """An object's members in order: repeats are kept, so each is checked and the last wins."""


def depth(value):
    if isinstance(value, JsonObject):
        return 1 + max((depth(v) for _, v in value), default=0)
    if isinstance(value, list):
        return 1 + max((depth(v) for v in value), default=0)
    return 0


def refuse_constant(name):
    raise ReaderError(f"{name} is not JSON")


def read_wire(text):
    """The members of one text message by field name, kinds checked; raises ReaderError."""
    fields = {f["name"]: f for f in SCHEMA["fields"]}
    try:
        pairs = json.loads(text, object_pairs_hook=JsonObject, parse_constant=refuse_constant)
    except ValueError as e:
        raise ReaderError(str(e)) from None
    if not isinstance(pairs, JsonObject):
        raise ReaderError("a message must be a JSON object")
    if depth(pairs) > SCHEMA["limits"]["jsonDepth"]["value"]:
        raise ReaderError("too deeply nested")
    wire = {}
    for name, value in pairs:
        field = fields.get(from_snake_case(name))
        if field is None:
            continue
        if value is None:
            wire.pop(field["name"], None)
        elif of_kind(field["kind"], value):
            wire[field["name"]] = value
        else:
            raise ReaderError(f"{name!r} must be {field['kind']}")
    if not isinstance(wire.get("type"), str):
        raise ReaderError('"type" is missing')
    return wire


def decode(direction, text):
    """The decoded message as wire keys and values; raises ReaderError or ProtocolError."""
    wire = read_wire(text)
    message = next((m for m in SCHEMA[direction] if m["type"] == wire["type"]), None)
    if message is None:
        raise ProtocolError("unknownType", wire["type"])
    keys = {f["name"]: f["key"] for f in SCHEMA["fields"]}
    out = {"type": message["type"]}
    # Members an extension adds are read as any other; only the agent asks whether they count.
    added = [m for e in SCHEMA["extensions"]["registry"] for m in e.get("members", [])
             if m["type"] == message["type"]]
    for member in message["members"] + added:
        field = member["field"]
        value = wire.get(field)
        if "enum" in member and value is not None:
            if value not in [e["raw"] for e in SCHEMA["enums"][member["enum"]]]:
                value = None
        if value is None:
            if member.get("required"):
                raise ProtocolError("missingField", field)
            if member.get("optional"):
                continue
            value = member["default"]
        if member.get("set"):
            value = sorted(set(value))
        if "clamp" in member:
            limit = SCHEMA["limits"][member["clamp"]]
            value = min(max(value, limit["min"]), limit["max"])
        out[keys[field]] = value
    return out


def canonical(message):
    return json.dumps(message, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


class MessageCases(unittest.TestCase):
    cases = load("cases/messages.json")

    def run_case(self, direction, case):
        with self.subTest(direction=direction, case=case["name"]):
            if "message" in case:
                self.assertEqual(decode(direction, case["text"]), case["message"])
                if case.get("canonical"):
                    self.assertEqual(canonical(case["message"]), case["text"])
            elif case["error"] == "reader":
                self.assertRaises(ReaderError, decode, direction, case["text"])
            else:
                with self.assertRaises(ProtocolError) as caught:
                    decode(direction, case["text"])
                self.assertEqual(str(caught.exception), case["error"])

    def test_client_direction(self):
        for case in self.cases["client"] + self.cases["both"]:
            self.run_case("client", case)

    def test_server_direction(self):
        for case in self.cases["server"] + self.cases["both"]:
            self.run_case("server", case)

    def test_every_message_has_a_canonical_case(self):
        for direction in ("client", "server"):
            pinned = {c["message"]["type"] for c in self.cases[direction] if c.get("canonical")}
            for message in SCHEMA[direction]:
                self.assertIn(message["type"], pinned, f"no canonical {direction} case")


class Extensions(unittest.TestCase):
    def test_entries_add_only_what_is_new(self):
        registry = SCHEMA["extensions"]["registry"]
        names = [e["name"] for e in registry]
        self.assertEqual(len(names), len(set(names)))
        for direction in ("client", "server"):
            types = [m["type"] for m in SCHEMA[direction]]
            types += [m["type"] for e in registry for m in e.get(direction, [])]
            self.assertEqual(len(types), len(set(types)), direction)
        values = [c["value"] for c in SCHEMA["channels"]]
        values += [c["value"] for e in registry for c in e.get("channels", [])]
        self.assertEqual(len(values), len(set(values)))


class FrameCases(unittest.TestCase):
    def test_frames(self):
        channels = {c["value"]: c["name"] for c in SCHEMA["channels"]}
        for case in load("cases/binary_frames.json")["cases"]:
            with self.subTest(case=case["name"]):
                data = bytes.fromhex(case["hex"])
                channel = channels.get(data[0]) if data else None
                self.assertEqual(channel, case["channel"])
                if channel is not None:
                    self.assertEqual(data[1:].hex(), case["payload"])


class BrowserLinkCases(unittest.TestCase):
    cases = load("cases/browser_link.json")

    def test_links_carry_the_token_whole(self):
        form = SCHEMA["browserLink"]
        for case in self.cases["links"]:
            with self.subTest(case=case["name"]):
                host = f"[{case['host']}]" if ":" in case["host"] else case["host"]
                token = urllib.parse.quote(case["token"], safe="")
                built = form["form"].replace("HOST", host).replace("PORT", str(case["port"]))
                self.assertEqual(built.replace("TOKEN", token), case["link"])
                fragment = urllib.parse.urlsplit(case["link"]).fragment
                self.assertEqual(dict(urllib.parse.parse_qsl(fragment))["token"], case["token"])

    def test_quote_leaves_alone_exactly_the_unescaped_characters(self):
        unescaped = SCHEMA["browserLink"]["tokenUnescaped"]
        for code in range(0x20, 0x7F):
            c = chr(code)
            self.assertEqual(urllib.parse.quote(c, safe="") == c, c in unescaped, c)

    def test_fragments(self):
        for case in self.cases["fragments"]:
            with self.subTest(fragment=case["fragment"]):
                items = dict(urllib.parse.parse_qsl(case["fragment"].removeprefix("#"),
                                                    keep_blank_values=True))
                token = items.get("token", "").strip() or None
                self.assertEqual(token, case["token"])


if __name__ == "__main__":
    unittest.main()
