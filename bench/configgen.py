"""Configuration files of a chosen size for bench/large, in every format kiv
reads, from one random but fixed description.

A file is a few top-level settings (`name` among them) followed by groups,
one per service, database, queue or job, each a table with nested tables,
lists and lists of tables. Group i is drawn from its own seed, so every
format and every size holds the same groups, and a larger file begins like
a smaller one. Groups are added until the file reaches its size.

The "flat" files instead hold 100,000 keys beside `name`, all at the top.
"""

import json
import random
import re

NAME = "Bench"
FLAT_KEYS = 100_000

WORDS = ("alpha bravo cedar delta ember falcon garnet harbor iris juniper kelp lumen "
         "maple nimbus onyx pine quartz raven sierra tundra umber violet willow xenon "
         "yarrow zephyr").split()
REGIONS = ["eu-west-1", "eu-central-1", "us-east-1", "us-west-2", "ap-south-1"]
TEXTS = [
    "primary read replica",
    "Handles checkout and refunds",
    'says "hello" on start',
    "C:\\Program Files\\kiv\\data",
    "Zürich office, 3rd floor",
    "café menu sync",
    "東京 edge cache",
    "retries with exponential back-off",
]


def _word(rng):
    return rng.choice(WORDS)


def _group(seed, i):
    """Group i: (kind, label, table)."""
    rng = random.Random(seed * 1_000_003 + i)
    kind = ("service", "database", "queue", "job")[rng.randrange(4)]
    label = f"{_word(rng)}-{i}"
    host = f"{label}.{rng.choice(REGIONS)}.internal.example.com"
    if kind == "service":
        body = {
            "host": host,
            "port": rng.randrange(1024, 65536),
            "enabled": rng.random() < 0.8,
            "weight": round(rng.uniform(0.1, 10), 3),
            "description": rng.choice(TEXTS),
            "tags": [_word(rng) for _ in range(rng.randrange(1, 6))],
            "limits": {"cpu": rng.randrange(1, 17), "memory_mb": rng.choice([256, 512, 1024, 4096])},
            "timeouts": {
                "connect_s": round(rng.uniform(0.1, 5), 2),
                "read_s": round(rng.uniform(1, 60), 2),
                "idle": {"seconds": rng.randrange(30, 600), "close": rng.random() < 0.5},
            },
            "endpoints": [
                {
                    "path": f"/api/v{rng.randrange(1, 4)}/{_word(rng)}/{_word(rng)}",
                    "method": rng.choice(["GET", "POST", "PUT", "DELETE"]),
                    "timeout_ms": rng.randrange(50, 30000),
                    "auth": rng.random() < 0.7,
                    "rate": round(rng.uniform(1, 1000), 1),
                }
                for _ in range(rng.randrange(1, 5))
            ],
        }
    elif kind == "database":
        body = {
            "driver": rng.choice(["postgres", "mysql", "sqlite"]),
            "host": host,
            "port": rng.choice([5432, 3306, 6432]),
            "user": f"{_word(rng)}_rw",
            "readonly": rng.random() < 0.3,
            "pool": {"min": rng.randrange(1, 5), "max": rng.randrange(8, 129), "idle_timeout_s": round(rng.uniform(5, 300), 1)},
            "replicas": [
                {"host": f"replica-{r}.{host}", "port": 5432, "lag_ms": rng.randrange(0, 500), "weight": round(rng.random(), 3)}
                for r in range(rng.randrange(0, 4))
            ],
            "ports_open": [rng.randrange(1024, 65536) for _ in range(rng.randrange(1, 4))],
        }
    elif kind == "queue":
        body = {
            "broker": f"amqp://{host}:5672",
            "durable": rng.random() < 0.9,
            "prefetch": rng.randrange(1, 500),
            "ttl_hours": round(rng.uniform(0.5, 72), 2),
            "consumers": [_word(rng) for _ in range(rng.randrange(1, 4))],
            "dead_letter": {"enabled": rng.random() < 0.5, "queue": f"{label}-dlq", "max_retries": rng.randrange(1, 10)},
        }
    else:
        body = {
            "schedule": f"{rng.randrange(60)} {rng.randrange(24)} * * *",
            "command": f"/usr/local/bin/{_word(rng)} --{_word(rng)}",
            "note": rng.choice(TEXTS),
            "retries": rng.randrange(0, 6),
            "backoff": round(rng.uniform(1, 4), 2),
            "notify": rng.random() < 0.5,
            "env": {_word(rng).upper() + f"_{k}": _word(rng) for k in range(rng.randrange(1, 4))},
            "steps": [
                {"run": f"{_word(rng)}.sh", "timeout_s": rng.randrange(10, 3600), "allow_failure": rng.random() < 0.2}
                for _ in range(rng.randrange(1, 4))
            ],
        }
    return kind, label.replace("-", "_"), body


def _header():
    return {
        "name": NAME,
        "version": "2.4.1",
        "debug": False,
        "workers": 8,
        "load_factor": 0.75,
        "admins": ["ops", "sre"],
    }


def _flat(seed, i):
    rng = random.Random(seed * 7_919 + i)
    kind = i % 4
    value = (f"{_word(rng)} {_word(rng)}", rng.randrange(10**9), round(rng.uniform(-1000, 1000), 4), rng.random() < 0.5)[kind]
    return f"key_{i:06d}", value


def _is_table_list(v):
    return isinstance(v, list) and v and isinstance(v[0], dict)


def _number(v):
    return "true" if v is True else "false" if v is False else repr(v)


def _quoted(s):
    # JSON's escapes are also valid in TOML basic strings, YAML double-quoted
    # scalars and HCL strings.
    return json.dumps(s, ensure_ascii=False)


def _text(v):
    """A scalar or scalar list as plain text, for the formats without types."""
    if isinstance(v, list):
        return ",".join(_text(x) for x in v)
    return v if isinstance(v, str) else _number(v)


def _flatten(prefix, table, sep):
    for k, v in table.items():
        key = f"{prefix}{sep}{k}" if prefix else k
        if isinstance(v, dict):
            yield from _flatten(key, v, sep)
        elif _is_table_list(v):
            for n, item in enumerate(v):
                yield from _flatten(f"{key}{sep}{n}", item, sep)
        else:
            yield key, v


class _Lines:
    """A format of lines: the file opens with a comment and needs no close."""

    COMMENT = "#"

    def begin(self):
        return f"{self.COMMENT} kiv benchmark configuration\n"

    def end(self):
        return ""


class Json:
    def begin(self):
        self.first = True
        return "{\n"

    def member(self, key, value):
        text = json.dumps(value, ensure_ascii=False, indent=2).replace("\n", "\n  ")
        sep = "" if self.first else ",\n"
        self.first = False
        return f'{sep}  {_quoted(key)}: {text}'

    def header(self, table):
        return "".join(self.member(k, v) for k, v in table.items())

    def group(self, kind, label, body):
        return self.member(f"{kind}_{label}", body)

    flat = member

    def end(self):
        return "\n}\n"


class Yaml(_Lines):
    PLAIN = re.compile(r"[A-Za-z_][A-Za-z0-9_./-]*( [A-Za-z0-9_./-]+)*")
    SPECIAL = {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}

    def scalar(self, v):
        if isinstance(v, str):
            plain = self.PLAIN.fullmatch(v) and v.lower() not in self.SPECIAL
            return v if plain else _quoted(v)
        return _number(v)

    def value(self, key, v, ind):
        pad = " " * ind
        if isinstance(v, dict):
            return f"{pad}{key}:\n" + "".join(self.value(k, x, ind + 2) for k, x in v.items())
        if _is_table_list(v):
            out = f"{pad}{key}:\n"
            for item in v:
                lines = "".join(self.value(k, x, ind + 4) for k, x in item.items())
                out += f"{pad}  - " + lines[ind + 4:]
            return out
        if isinstance(v, list):
            if len(v) > 3:
                return f"{pad}{key}:\n" + "".join(f"{pad}  - {self.scalar(x)}\n" for x in v)
            return f"{pad}{key}: [{', '.join(self.scalar(x) for x in v)}]\n"
        return f"{pad}{key}: {self.scalar(v)}\n"

    def header(self, table):
        return "".join(self.value(k, v, 0) for k, v in table.items())

    def group(self, kind, label, body):
        return f"\n# {kind} {label}\n" + self.value(f"{kind}_{label}", body, 0)

    def flat(self, key, value):
        return self.value(key, value, 0)


class Toml(_Lines):
    def scalar(self, v):
        if isinstance(v, list):
            return "[" + ", ".join(self.scalar(x) for x in v) + "]"
        if isinstance(v, dict):
            return "{ " + ", ".join(f"{k} = {self.scalar(x)}" for k, x in v.items()) + " }"
        return _quoted(v) if isinstance(v, str) else _number(v)

    def table(self, path, table, brackets):
        # Small tables of scalars go inline; larger ones get their own header.
        inline = lambda v: isinstance(v, dict) and len(v) <= 2 and not any(isinstance(x, (dict, list)) for x in v.values())
        out = f"\n{brackets[0]}{path}{brackets[1]}\n"
        later = ""
        for k, v in table.items():
            if inline(v) or not (isinstance(v, dict) or _is_table_list(v)):
                out += f"{k} = {self.scalar(v)}\n"
            elif isinstance(v, dict):
                later += self.table(f"{path}.{k}", v, "[]")
            else:
                later += "".join(self.table(f"{path}.{k}", item, ("[[", "]]")) for item in v)
        return out + later

    def header(self, table):
        return "".join(self.flat(k, v) for k, v in table.items())

    def group(self, kind, label, body):
        return self.table(f"{kind}_{label}", body, "[]")

    def flat(self, key, value):
        return f"{key} = {self.scalar(value)}\n"


class Hcl(_Lines):
    """Groups are labelled blocks, nested tables are blocks or objects, and a
    list of tables is a block repeated."""

    def scalar(self, v):
        if isinstance(v, list):
            return "[" + ", ".join(self.scalar(x) for x in v) + "]"
        return _quoted(v) if isinstance(v, str) else _number(v)

    def body(self, table, ind):
        pad = " " * ind
        out = ""
        for k, v in table.items():
            if isinstance(v, dict) and len(v) <= 2:
                out += f"{pad}{k} = {{\n{self.body(v, ind + 2)}{pad}}}\n"
            elif isinstance(v, dict):
                out += f"{pad}{k} {{\n{self.body(v, ind + 2)}{pad}}}\n"
            elif _is_table_list(v):
                out += "".join(f"{pad}{k} {{\n{self.body(item, ind + 2)}{pad}}}\n" for item in v)
            else:
                out += f"{pad}{k} = {self.scalar(v)}\n"
        return out

    def header(self, table):
        return self.body(table, 0)

    def group(self, kind, label, body):
        return f'\n{kind} "{label}" {{\n{self.body(body, 2)}}}\n'

    def flat(self, key, value):
        return f"{key} = {self.scalar(value)}\n"


class Properties(_Lines):
    def line(self, key, v):
        return f"{key} = {_text(v).replace(chr(92), chr(92) * 2)}\n"

    def header(self, table):
        return "".join(self.line(k, v) for k, v in table.items())

    def group(self, kind, label, body):
        return f"\n# {kind} {label}\n" + "".join(self.line(k, v) for k, v in _flatten(f"{kind}_{label}", body, "."))

    flat = line


class Dotenv(_Lines):
    BARE = re.compile(r"[A-Za-z0-9_./:,-]*")

    def line(self, key, v):
        text = _text(v)
        if not self.BARE.fullmatch(text):
            text = f"'{text}'" if "'" not in text else '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
        return f"{key.upper()}={text}\n"

    def header(self, table):
        return "".join(("export " if k == "name" else "") + self.line(k, v) for k, v in table.items())

    def group(self, kind, label, body):
        return f"\n# {kind} {label}\n" + "".join(self.line(k, v) for k, v in _flatten(f"{kind}_{label}", body, "_"))

    flat = line


class Ini(_Lines):
    """Keys ahead of the first section are the header; every table is a
    section, named by its path."""

    COMMENT = ";"

    def section(self, path, table):
        out = f"\n[{path}]\n"
        later = ""
        for k, v in table.items():
            if isinstance(v, dict):
                later += self.section(f"{path}.{k}", v)
            elif _is_table_list(v):
                later += "".join(self.section(f"{path}.{k}.{n}", item) for n, item in enumerate(v))
            else:
                out += self.flat(k, v)
        return out + later

    def header(self, table):
        return "".join(self.flat(k, v) for k, v in table.items())

    def group(self, kind, label, body):
        return self.section(f"{kind}_{label}", body)

    def flat(self, key, value):
        return f"{key} = {_text(value)}\n"


WRITERS = {"json": Json, "yaml": Yaml, "toml": Toml, "hcl": Hcl, "properties": Properties, "dotenv": Dotenv, "ini": Ini}
EXTENSIONS = {"json": "json", "yaml": "yaml", "toml": "toml", "hcl": "hcl", "properties": "properties", "dotenv": "env", "ini": "ini"}


def generate(fmt, path, size_bytes=None, seed=1):
    """Writes a file of at least `size_bytes` bytes, or the flat file when
    `size_bytes` is None."""
    w = WRITERS[fmt]()
    with open(path, "w", encoding="utf-8") as out:
        written = len(w.begin())
        out.write(w.begin())
        if size_bytes is None:
            out.write(w.flat("name", NAME))
            for i in range(1, FLAT_KEYS + 1):
                out.write(w.flat(*_flat(seed, i)))
        else:
            text = w.header(_header())
            out.write(text)
            written += len(text.encode())
            i = 0
            while written < size_bytes:
                i += 1
                text = w.group(*_group(seed, i))
                out.write(text)
                written += len(text.encode())  # bytes: TEXTS holds non-ASCII
        out.write(w.end())
