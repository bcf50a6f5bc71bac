// Small real media for the tests that run the real MKVToolNix.
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

/** A second of video and audio, and two subtitle events, to mux files from. */
export async function makeSources(scratch) {
  const base = join(scratch, "base.mkv");
  const subtitles = join(scratch, "sub.srt");
  await run("ffmpeg", [
    "-nostdin", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1",
    "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=1",
    "-map", "0", "-map", "1",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k",
    base,
  ]);
  writeFileSync(subtitles, "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nWorld\n");
  return { base, subtitles };
}

/**
 * Four files the scan takes and one it skips:
 *   S01E01.mkv       video named as its title, English audio: nothing to change
 *   a.mkv            video, English audio named "Stereo", German audio, French subtitles
 *   c.mp4            video and audio, not Matroska
 *   season 1/b.mkv   video, German audio, English subtitles
 */
export async function makeMediaFolder(root) {
  const scratch = join(root, "scratch");
  const media = join(root, "media");
  mkdirSync(scratch);
  mkdirSync(join(media, "season 1"), { recursive: true });
  const { base, subtitles } = await makeSources(scratch);
  // Exit code 1 is a warning: the same source twice gets fresh track UIDs.
  const mux = (output, ...inputs) =>
    run("mkvmerge", ["--quiet", "-o", join(media, output), ...inputs]).catch((error) => {
      if (error.code !== 1) throw error;
    });
  await mux("S01E01.mkv", "--track-name", "0:S01E01", "--language", "1:eng", "--original-flag", "1", base);
  await mux("a.mkv", "--language", "1:eng", "--track-name", "1:Stereo", base, "-D", "--language", "1:ger", base, "--language", "0:fre", subtitles);
  await mux("season 1/b.mkv", "--language", "1:ger", base, "--language", "0:eng", subtitles);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-i", base, "-c", "copy", join(media, "c.mp4")]);
  writeFileSync(join(media, "notes.txt"), "not media");
  return media;
}

