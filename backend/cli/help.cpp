/*
 * Holds the help texts of the command line and lays them out in three forms: an overview of the
 * verbs, the help of one verb, and a manual page in roff. The three builders read the same table,
 * kVerbs, so a verb added there shows up in each form. Terminal help prints the texts as they are,
 * while the manual page sends them through roff_text first. Columns and line breaks live in the
 * texts themselves; the builders add headings and the newline after each text. They return strings
 * and print nothing.
 */
#include "cli/help.hpp"

#include <sstream>

namespace tarnwick::cli {

namespace {

// Shared by plan, tidy, watch and the overview, so an option described here must hold for those
// three verbs; the rules verb points to it with a line of its own. The raw string keeps its
// spaces: an option starts after 2 and its description after 28, which lines up the continuation
// lines. The text ends without a newline because each place that prints it adds one. A closing
// parenthesis directly followed by a double quote would end the string early.
constexpr std::string_view kRules = R"(  --keep-audio LANGS        keep only audio tracks in these languages (comma-separated
                            language tags: en, pt-BR, zh-Hant, eng; en takes en-US too,
                            zh-Hant takes zh-Hant-TW but not zh-Hans; "und" is
                            undetermined, "original" the language of the file's first
                            audio track; anything else is refused before any file is
                            touched)
  --keep-subs LANGS         keep only subtitle tracks in these languages (same words)
  --keep-forced             keep forced subtitles whatever their language
  --drop-commentary         drop commentary tracks
  --drop-audio-description  drop audio description tracks
  --drop-hearing-impaired   drop subtitles for the hearing impaired
  --sync                    fix every kept track that breaks the naming rules: its
                            language, roles and name, as the Stream Selector proposes;
                            a second default of a type is cleared
  --rename                  name episodes after their episode name (S01E02.mkv)
  --show-name               with --rename, keep the show's name before it, as the
                            name has it before the episode mark (Bright Harbor S01E02.mkv)
  --title                   adopt the one title a file holds in only one place
  --date                    adopt the one date a file holds in only one place
  --allow-no-audio          go ahead with a file that would keep no audio track
  --allow-no-video          go ahead with a file that would keep no video track
  --default-audio LANGS     make the first kept audio track in the first of LANGS
                            present the only default audio track ("original" as
                            above; "none" leaves no audio track default); with no
                            kept track in LANGS, a warning, and the flags stay
  --default-subs LANGS      the same for subtitles; "forced" is the forced subtitle
                            track in the default audio track's language, if any
  --order-audio LANGS       put the kept audio tracks of LANGS first, in that order
  --order-subs LANGS        the same for subtitles (an order change is a remux)
  --mark-original           set the original flag on the kept audio and subtitle
                            tracks in the original language (with --sync, those
                            tracks then need sync too)
  --add-sidecars[=LANGS]    merge the subtitle and audio files beside a video
                            ("Movie.en.forced.srt", "Movie.Commentary.en.ac3"), of
                            every language or of LANGS, as tracks with the language,
                            flags and name their file names give; never one the file
                            already holds in that language and role; the files stay
                            where they are)";

// Used by plan, tidy and watch under its own heading. probe words the same option for itself, so a
// renamed option has to be changed there too.
constexpr std::string_view kRulesFiles = R"(  --no-rules-files          ignore the tarnwick.toml files (see tarnwick-cli rules --help))";

// The statuses of apply and tidy, also printed by the overview. Verbs with other meanings for 0, 1
// and 2, such as plan, probe and undo, write their own section in kVerbs, so a change here leaves
// those as they are.
constexpr std::string_view kExit = R"(  0  every file done (or nothing to do)
  1  done, with warnings (a file refused by the rules is a warning)
  2  an error: a file failed, a plan was refused, or the run was interrupted)";

// Each entry is a name, a synopsis, a summary and a list of sections with a title and a text. The
// name is what verb_help looks up; the summary is printed behind it in lists, so it has to stay on
// one line. A synopsis may hold line breaks with their own indentation, as for apply, tidy and
// watch. The texts for --hardlinks, --originals and --sidecars stand in full under both apply and
// tidy, and watch refers to tidy, so new wording has to go into both places.
const std::vector<VerbHelp> kVerbs = {
    {"probe", "tarnwick-cli probe [--json] PATH...",
     "identify media files and show their tracks",
     {{"", R"(Finds the .mkv and .mp4 files in PATH... (folders are searched) and identifies them
with mkvmerge. Prints per file its tracks (type, language and the proposed one,
roles, name, codec), the tracks that need sync, the title and date and whether
the file needs renaming. Nothing is changed.)"},
      {"Options", R"(  --json                    print the identified files and the failures as JSON
  --no-rules-files          do not show the rules of the tarnwick.toml files)"},
      {"Exit status", R"(  0  every file identified; 2  a path is not there or a file could not be identified)"}}},
    {"plan", "tarnwick-cli plan [RULES] PATH... [-o plan.json [--force]] [--commands] [--json]",
     "show what the rules would change, and save it as a plan",
     {{"", R"(Chooses the tracks of every file by RULES, as clicks in the Stream Selector would,
and shows per file what will happen (nothing, edit in place, remux or rename) and
why, each track's change (kept or dropped, language, flags, name), the title and
date change, the output name and the estimated size. Nothing is changed.)"},
      {"Rules", kRules},
      {"Options", R"(  -o FILE                   save the plan to FILE, for tarnwick-cli apply; FILE's folder
                            must exist, and a file already there must be an earlier plan
  --force                   with -o, replace an earlier plan
  --commands                also show the mkvmerge and mkvpropedit command lines;
                            <temporary output> and <tags file> are named when it runs
  --json                    print the plan as JSON)"},
      {"Rules files", kRulesFiles},
      {"Exit status", R"(  0  planned
  1  a file is refused by the rules, or a rule cannot be met (a default
     language that no kept track is in)
  2  a file could not be identified)"}}},
    {"apply", "tarnwick-cli apply [--json] [--allow-header-at-end] [--keep-time]\n                  [--hardlinks skip|separate|edit]\n                  [--originals trash|delete] [--sidecars keep|trash] plan.json",
     "carry out a saved plan",
     {{"", R"(Processes the files of a plan made by tarnwick-cli plan -o (a regular file of at
most 64 MB). A plan whose files changed since it was made (size or modification
time) is refused as a whole. An entry edited by hand is checked before anything
runs, and refused (a warning; the others go on) when its selection does not fit
its file, it sets a language that is no tag, a title, track name, date or name
holds a control character or runs past 1024 bytes (200 for a name), or its file
or a sidecar, links and ".." resolved, lies outside the folders planned.)"},
      {"Options", R"(  --json                    stream the progress events and print the results as JSON:
                            each event has its "stage" (identifying, processing) and
                            the "path" of the file it concerns; the results list
                            every file, one a stop left as it was "stopped" and those
                            after it "not started"
  --allow-header-at-end     keep an edit in place that had to move the header behind
                            the video data (faster than the remux done instead, but
                            TVs and phones that read the file as a stream reject it)
  --keep-time               give each file back its modification time afterwards
  --hardlinks skip|separate|edit
                            a file with other hard links (a download client's seeding
                            copy): skip it (the default), write this name as a new
                            file and leave the others the original (costs the space),
                            or edit the shared file in place for every name (a change
                            that needs a remux is then refused)
  --originals trash|delete  where an original that a remux replaces goes: the desktop
                            Trash, where a file manager or gio trash --restore brings
                            it back (the default), or nowhere
  --sidecars keep|trash     the files beside a video that a remux merged: they stay
                            (the default; subtitle downloaders manage them), or go to
                            the Trash once the output holding them is in place)"},
      {"Exit status", kExit}}},
    {"tidy", "tarnwick-cli tidy [RULES] PATH... [--dry-run] [--commands] [--json] [--allow-header-at-end]\n                  [--keep-time] [--hardlinks skip|separate|edit]\n                  [--originals trash|delete] [--sidecars keep|trash]",
     "plan and apply in one step",
     {{"", R"(Identifies the files, chooses their tracks by RULES and processes every file that
changes: a remux with mkvmerge when tracks go or the file is not Matroska, an edit
in place with mkvpropedit when only properties change, a rename when only the name
does. A file is replaced only by a complete output. Ctrl+C stops the running tool,
leaves the original untouched and removes what it left.)"},
      {"Rules", kRules},
      {"Rules files", kRulesFiles},
      {"Options", R"(  --dry-run                 show the plan and change nothing
  --commands                with --dry-run, also show the command lines
  --json                    stream the progress events and print the results as JSON:
                            each event has its "stage" (identifying, processing) and
                            the "path" of the file it concerns; the results list
                            every file, one a stop left as it was "stopped" and those
                            after it "not started"
  --allow-header-at-end     keep an edit in place that had to move the header behind
                            the video data (faster than the remux done instead, but
                            TVs and phones that read the file as a stream reject it)
  --keep-time               give each file back its modification time afterwards
  --hardlinks skip|separate|edit
                            a file with other hard links (a download client's seeding
                            copy): skip it (the default), write this name as a new
                            file and leave the others the original (costs the space),
                            or edit the shared file in place for every name (a change
                            that needs a remux is then refused)
  --originals trash|delete  where an original that a remux replaces goes: the desktop
                            Trash, where a file manager or gio trash --restore brings
                            it back (the default), or nowhere
  --sidecars keep|trash     the files beside a video that a remux merged: they stay
                            (the default; subtitle downloaders manage them), or go to
                            the Trash once the output holding them is in place)"},
      {"Exit status", kExit}}},
    {"rules", "tarnwick-cli rules [RULES] [--json] PATH...",
     "show the rules in force for files and folders, and where each is set",
     {{"", R"(A file named tarnwick.toml in a folder sets the rules of the files in it and in
every folder below; a tarnwick.toml deeper down overrides the keys it names. The
keys are the rules' option names without the dashes; a language list is an array
of strings:

  keep-audio = ["original", "en"]
  keep-subs = ["en"]
  drop-commentary = true
  rename = true

probe, plan, tidy and watch read them unless --no-rules-files is given; a rule
given on the command line overrides them. An unknown key or a value of the wrong
type (a language that is no tag among them) is an error naming the file, the
line and the key, and the files below it are not processed; so is a tarnwick.toml
that is not a regular file of at most 1 MB. Prints for each PATH every rule in
force and the file that sets it ("command line" for RULES given here).)"},
      {"Rules", "  the rules of plan and tidy, shown as given on the command line"},
      {"Options", R"(  --json                    one JSON line per path: {"path", "rules", "error"})"},
      {"Exit status", R"(  0  shown; 2  a path is not there or a rules file is broken)"}}},
    {"watch", "tarnwick-cli watch [RULES] PATH... [--initial] [--poll SECONDS] [--settle SECONDS] [--json]\n                  [--allow-header-at-end] [--keep-time] [--hardlinks skip|separate|edit]\n                  [--originals trash|delete] [--sidecars keep|trash]",
     "tidy each video file that lands in the folders",
     {{"", R"(Watches the folders PATH... and everything below them, and tidies each .mkv and
.mp4 file by the rules (RULES and the tarnwick.toml files) once it is complete:
left alone for the settle time after it was last written or moved in, and whole
by its own structure (a Matroska segment of its declared size, an MP4 file whose
boxes cover it with its movie box among them). A file that is not whole yet, or
cannot be identified, waits for its next change ("waiting"). Files are done one
at a time, in the order they arrived; a file Tarnwick itself just rewrote or
renamed is not done again. Prints one line per file: what was done, or why not.
Ctrl+C or SIGTERM finishes the file under way (a remux is stopped and the
original kept) and ends with status 0. A broken rules file stops only the files
below it. A watched folder that is removed or moved away ends the watch with
status 2, so that a service manager can start it again; with --poll the watch
waits for the folder to come back.)"},
      {"Rules", kRules},
      {"Rules files", kRulesFiles},
      {"Options", R"(  --initial                 also tidy the files there at start (files the probe cache
                            knows unchanged cost no tool call)
  --poll SECONDS            look at the folders every SECONDS instead of being told of
                            changes (network shares); a file is complete once it stays
                            the same from one look to the next
  --settle SECONDS          how long a file must be left alone before it is taken;
                            longer than any pause of its writer (default 5)
  --json                    one JSON event per line: ready, started, progress, waiting,
                            finished
  --allow-header-at-end     as for tidy
  --keep-time               as for tidy
  --hardlinks skip|separate|edit
                            as for tidy
  --originals trash|delete  as for tidy
  --sidecars keep|trash     as for tidy)"},
      {"Exit status", R"(  0  stopped by Ctrl+C or SIGTERM; 2  no folder could be watched (a message names the
     setting fs.inotify.max_user_watches when there are too few watches), or a watched
     folder was removed or moved away)"}}},
    {"cache", "tarnwick-cli cache stats|prune|clear [--json]",
     "show, prune or empty the probe cache",
     {{"", R"(The probe cache remembers what identifying each file found, so that a file
nothing has touched since costs no tool call; the window, the verbs and the watch
share it ($XDG_CACHE_HOME/tarnwick/probe-cache.sqlite). An entry holds while the
file and the tools stay the same; entries of files no run has looked at for 90
days are pruned by themselves.

  stats   the entries, the size on disk, and the hits and misses of the last runs
  prune   remove the entries of files not looked at for 90 days now
  clear   remove every entry)"},
      {"Options", R"(  --json                    print one JSON line: {"file", "format", "entries", "bytes",
                            "runs"} (the format of this build's entries) or {"removed"})"},
      {"Exit status", R"(  0  done; 2  the cache is off (TARNWICK_PROBE_CACHE=off) or cannot be opened)"}}},
    {"runs", "tarnwick-cli runs [--json] | runs show RUN [--json]",
     "list the recorded runs, or show what one changed",
     {{"", R"(Every run that changes files (the window's Remux, apply, tidy, each file of watch,
and undo) keeps a record in $XDG_STATE_HOME/tarnwick/runs: per file the action, the
path, the tracks (language, flags, name, order) and the size before and after,
where the original went, and what undoing it needs. runs lists them, oldest first
(id, time, verb, files); runs show RUN prints each file's changes as before → after.
Records older than 30 days are pruned when any verb starts (--keep-runs DAYS), and
with them the originals they kept in the Trash, if they are still there.)"},
      {"Options", R"(  --json                    print the runs, or the record, as JSON
  --keep-runs DAYS          keep run records this many days (30; every verb takes it))"},
      {"Exit status", R"(  0  done; 2  no such run, or its record cannot be read)"}}},
    {"undo", "tarnwick-cli undo [RUN] [--json]",
     "take a run back (the last run when none is named)",
     {{"", R"(Restores each file of the run as it was before: a remuxed file's original comes back
from the Trash (the remuxed file goes there in its place), an in-place edit is
reversed byte for byte, a rename is given back (never over another file). A file
changed since the run, or whose original is no longer in the Trash, is left as it
is with the reason; the others go on. The undo is a run of its own: tarnwick-cli
undo again takes it back.)"},
      {"Options", R"(  --json                    print the files restored and refused as JSON)"},
      {"Exit status", R"(  0  every file restored; 1  restored, with warnings; 2  a file was refused, or there
     is no such run)"}}},
    {"serve", "tarnwick-cli serve --library PATH... [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]",
     "serve the application's pages to browsers, signed in",
     {{"", R"(Serves the windows of the application to browsers: sign in, open folders of the
libraries, review them in the Stream Selector, process, read the results. Listens
on 127.0.0.1:8470; an account is needed first (tarnwick-cli user add). Every path a
request carries must lie inside a library once its links are resolved. A viewer
sees everything and changes nothing. Library managers of the *arr family may post
their imports to /hooks/arr with an API key (tarnwick-cli user add-key).)"},
      {"Options", R"(  --library PATH            a folder a browser may open (repeatable)
  --listen ADDR:PORT        where to listen (127.0.0.1:8470; port 0: any free one)
  --tls-cert FILE           the certificate chain (PEM), with --tls-key FILE
  --allow-plain-http        listen beyond this machine without TLS: behind a reverse
                            proxy that adds it, or on a network you trust
  --host NAME               a name the server answers to besides its addresses and
                            localhost (repeatable; against DNS rebinding)
  --idle-minutes N          a session unused this long ends (30)
  --users FILE              the accounts (users.json beside settings.json)
  --settings FILE           the settings the pages keep (settings.json)
  --config FILE             serve.toml: the same names; library = [...], host = [...])"},
      {"Exit status", R"(  0  stopped by Ctrl+C or SIGTERM; 2  it could not start (a message says why))"}}},
    {"user", "tarnwick-cli user add NAME --role admin|viewer | passwd NAME | remove NAME | list | add-key NAME",
     "the accounts that may sign in to serve",
     {{"", R"(Keeps the accounts of tarnwick-cli serve in users.json beside settings.json, a
file only its owner may read, as Argon2id hashes. add and passwd read the password
from the terminal (twice), or one line of standard input when it is not one. An
admin changes things; a viewer only looks. add-key prints a new API key for the
user, once (only its hash is kept), for the webhook of the library managers.)"},
      {"Options", R"(  --role admin|viewer       the new account's role (add)
  --users FILE              another file of accounts)"},
      {"Exit status", R"(  0  done; 2  refused (a message says why), nothing changed)"}}},
};

// Puts a blank line and a heading with a colon before a titled section and nothing before an
// untitled one, then ends the text with a newline. The help of probe thus closes with a blank
// line, "Options:", its lines, a blank line, "Exit status:" and its lines.
void append_sections(std::ostringstream& out, const VerbHelp& verb) {
  for (const auto& section : verb.sections) {
    if (!section.title.empty()) out << '\n' << section.title << ":\n";
    // The texts in kVerbs end without a newline; one that had its own would leave a second blank
    // line before the next heading.
    out << section.text << '\n';
  }
}

// Roff treats a leading "." or "'" as a request and "\" as an escape.
std::string roff_text(std::string_view text) {
  // Built from the input one character at a time, so a backslash added as an escape is not looked
  // at again and escaped a second time.
  std::string out;
  // Starts true because a text may open with a dot. Where the caller has already put a request
  // such as .SS before it, the extra escape prints nothing.
  bool line_start = true;
  for (char c : text) {
    // The watch text has a line that begins with ".mp4 file"; bare, roff would take it for a
    // request and the line would be missing from the page. \& has no width: it shows nothing, but
    // the dot is then no longer the first character. Dots further along a line, as in
    // tarnwick.toml, stay as they are.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    // \e prints a backslash, and \- a plain minus sign: --json becomes \-\-json, so that an option
    // copied from the page is what the shell needs, where a bare - may be shown as a typographic
    // hyphen. Other bytes pass unchanged, among them those of the arrow in the runs text, as the
    // bytes of a multi-byte UTF-8 character all lie above the ASCII range.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    // Judged by the input character, not by what was written for it. A space ends the line start
    // too, so an indented dot gets no escape and needs none.
    line_start = c == '\n';
  }
  return out;
}

}  // namespace

// Hands out the table itself, not a copy; it is const and lives until the program ends. It is
// filled during static initialization, so a static object of another source file must not call
// this while it is being built: the order between source files is not fixed.
const std::vector<VerbHelp>& verb_helps() { return kVerbs; }

// Lists each synopsis, then each name with its summary, then the rules and exit statuses in full.
// The verbs' own sections are left out; the line with VERB --help tells how to get them.
std::string overview_help() {
  std::ostringstream out;
  out << "tarnwick-cli: tidy the tracks and names of video files with MKVToolNix, without a window.\n\n"
         "Usage:\n";
  // The two spaces go before the first line of a synopsis; lines after a break inside it, as for
  // tidy, bring their own indentation.
  for (const auto& verb : kVerbs) out << "  " << verb.synopsis << '\n';
  out << "  tarnwick-cli VERB --help\n\nVerbs:\n";
  for (const auto& verb : kVerbs) {
    std::string name(verb.name);
    // Fills names up to 8 characters: "probe" gets 3 spaces and "undo" 4, so each summary starts
    // after 10 characters, the two leading spaces included. A name of 8 characters or more gets
    // one space. The test matters beyond looks, since size() is unsigned: 8 - 9 would wrap round
    // to a huge count and the string could not be made.
    out << "  " << name << std::string(name.size() < 8 ? 8 - name.size() : 1, ' ') << verb.summary << '\n';
  }
  // Neither shared text ends in a newline, so the first of the two line breaks ends its last line
  // and the second makes the blank line. The headings name the verbs these texts belong to; a verb
  // that starts or stops using kRules or kExit has to be changed here too.
  out << "\nRules (plan, tidy, watch, and the tarnwick.toml files):\n" << kRules << "\n\nExit status (apply, tidy):\n" << kExit << '\n';
  // The doubled backslash before the line break prints as one, which a shell reads as a command
  // that goes on: the two lines can be copied and run as one.
  out << "\nExample:\n  tarnwick-cli tidy --keep-audio original,en --keep-subs en --drop-commentary --sync \\\n"
         "      --rename /srv/media/tv/New.Show.S01E01.mkv\n";
  return out.str();
}

// Gives the full help of one verb, or nothing for an unknown name, so the caller decides what to
// say then. For cache it begins "Usage: tarnwick-cli cache stats|prune|clear [--json]", then a
// blank line, then the sections in table order.
std::optional<std::string> verb_help(std::string_view name) {
  for (const auto& verb : kVerbs) {
    // The whole name has to match, upper and lower case included: neither "pro" nor "Probe" finds
    // probe. The first match returns, so names have to be unique in the table.
    if (verb.name != name) continue;
    std::ostringstream out;
    // The second line break makes the blank line after the usage, as append_sections adds none
    // before a section without a title.
    out << "Usage: " << verb.synopsis << "\n\n";
    append_sections(out, verb);
    return out.str();
  }
  return std::nullopt;
}

// Writes the page in the man macros: header, NAME, SYNOPSIS, one subsection a verb and SEE ALSO.
// What comes from the table goes through roff_text; the fixed text in the literals is escaped by
// hand, and new fixed text needs the same care. Each request has to begin its own line, which is
// why the pieces end in a line break.
std::string manual_page(std::string_view version) {
  std::ostringstream out;
  // In NAME, the tools that build the whatis index expect the form "name \- description", so the
  // escaped minus between the two has to stay.
  out << ".TH TARNWICK-CLI 1 \"\" \"tarnwick " << version << "\" \"User Commands\"\n"
      << ".SH NAME\ntarnwick\\-cli \\- tidy the tracks and names of video files with MKVToolNix\n"
      << ".SH SYNOPSIS\n.nf\n";
  // The .nf above stops roff from filling lines. Without it the synopses would run together into
  // one paragraph, and the breaks inside those of apply, tidy and watch would be lost.
  for (const auto& verb : kVerbs) out << roff_text(verb.synopsis) << '\n';
  out << ".fi\n.SH VERBS\n";
  for (const auto& verb : kVerbs) {
    // The verb and its summary form the heading, as in "cache: show, prune or empty the probe
    // cache". The synopsis is not repeated, since SYNOPSIS has it.
    out << ".SS " << roff_text(verb.name) << ": " << roff_text(verb.summary) << "\n";
    // Walks the sections as append_sections does, with roff requests in place of the colon and the
    // blank line, so a change of the section layout has to be made in both.
    for (const auto& section : verb.sections) {
      if (!section.title.empty()) out << ".PP\n.B " << roff_text(section.title) << '\n';
      // Each text gets its own .nf and .fi, so its option columns and line breaks survive as
      // typed. The line break before .fi is needed because the texts do not end in one; without it
      // .fi would be printed as the end of the last line.
      out << ".nf\n" << roff_text(section.text) << "\n.fi\n";
    }
  }
  out << ".SH SEE ALSO\nmkvmerge(1), mkvpropedit(1)\n";
  return out.str();
}

}  // namespace tarnwick::cli
