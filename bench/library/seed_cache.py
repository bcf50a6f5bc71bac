#!/usr/bin/env python3
"""Seeds the probe cache with generated records for every media file under a
folder, so that a probe run over a large library answers from the cache
without identifying anything: the backend then holds as many records as a
real run would, at a fraction of the time.

    seed_cache.py HARNESS FOLDER CACHE_FILE [RECORD_FILE]

With RECORD_FILE (one record as get_probe_results gives it, from a real
file), every file gets a copy of that record under its own path and name;
without, a generated record of six tracks.

It writes the JSON cache of earlier versions: the current harness takes it
over into its database the first time it opens the cache (`tarnwick-cli
cache stats` does), so the database is made by the harness's own code.

The key of the tool builds follows probe_cache.cpp (tool_builds_key): each
tool's path as the harness finds it, then its stamp, then ";".
"""
import json
import os
import subprocess
import sys
import tempfile


def stamp(path):
    s = os.stat(path)
    return [s.st_dev, s.st_ino, s.st_size, s.st_mtime_ns, s.st_ctime_ns]


def tool_path(harness, name):
    beside = os.path.join(os.path.dirname(harness), "mkvtoolnix", name)
    if os.path.exists(beside):
        return beside
    root = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(root, "..", "..", "tools", "bundle", name))


def track(i, kind, language, codec, name=None):
    return {"id": i, "uid": str(1000000000000 + i), "track_type": kind, "language": language,
            "language_ietf": language[:2], "language_ietf_stored": None, "codec": codec, "name": name,
            "hearing_impaired": False, "hearing_impaired_stored": False, "audio_description": False,
            "audio_description_stored": False, "commentary": False, "commentary_stored": False,
            "forced": False, "forced_stored": False, "bitrate_bps": None}


def record(path, n):
    stem = os.path.splitext(os.path.basename(path))[0]
    return {"path": path, "episode_name": stem, "file_size_mb": 1234.5 + n % 100, "duration_ns": 2700000000000,
            "tracks": [track(0, "video", "und", "AVC/H.264/MPEG-4p10"),
                       track(1, "audio", "eng", "AAC"), track(2, "audio", "jpn", "AAC", "Japanese"),
                       track(3, "subtitles", "eng", "SubRip/SRT", "English"),
                       track(4, "subtitles", "eng", "SubRip/SRT", "English (SDH)"),
                       track(5, "subtitles", "fre", "SubRip/SRT")],
            "title_tag": "Episode %d" % n, "segment_title": "Episode %d" % n, "date_released": "2020-01-02",
            "date_recorded": None, "metadata_editable": True, "tags_fragmented": False}


def record_like(template, path):
    copy = dict(template)
    copy["path"] = path
    copy["episode_name"] = os.path.splitext(os.path.basename(path))[0]
    return copy


def harness_format(harness):
    """The format of the harness's entries, as `cache stats --json` reports it
    (asked of an empty cache of its own, so no real cache is touched)."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_CACHE_HOME=home, TARNWICK_PROBE_CACHE="on")
        reply = subprocess.run([harness, "cache", "stats", "--json"], env=env, capture_output=True, text=True)
    try:
        return json.loads(reply.stdout)["format"]
    except (ValueError, KeyError):
        sys.exit("seed_cache.py: %s does not report its cache format (cache stats --json); "
                 "set SEED_FORMAT to the format of its entries" % harness)


def main():
    harness, folder, cache_file = sys.argv[1:4]
    # The harness names its tools by absolute path; so must their key here.
    harness = os.path.abspath(harness) if os.sep in harness else harness
    template = None
    if len(sys.argv) > 4:
        with open(sys.argv[4]) as source:
            template = json.load(source)
    tools = "".join(p + json.dumps(stamp(p), separators=(",", ":")) + ";"
                    for p in (tool_path(harness, "mkvmerge"), tool_path(harness, "mkvextract")))
    entries = []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if os.path.splitext(name)[1].lower() in (".mkv", ".mp4"):
                path = os.path.join(root, name)
                made = record_like(template, path) if template else record(path, len(entries))
                entries.append({"path": path, "stamp": stamp(path), "file": made})
    # In the format of the harness's records. SEED_FORMAT seeds for a build
    # that does not report its format (a baseline built from an earlier
    # revision).
    fmt = int(os.environ["SEED_FORMAT"]) if "SEED_FORMAT" in os.environ else harness_format(harness)
    os.makedirs(os.path.dirname(cache_file), exist_ok=True)
    with open(cache_file, "w") as out:
        # The JSON form earlier versions kept: the first probe run takes it
        # over into the database.
        json.dump({"format": fmt, "tools": tools, "entries": entries}, out, separators=(",", ":"))


main()
