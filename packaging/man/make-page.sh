#!/bin/sh
# Makes the manual page of a command-line program from its own --help and --version, with the
# sections of INCLUDE; for bl4410-cli also one section per command from "COMMAND --help".
# Usage: make-page.sh PROGRAM INCLUDE OUTPUT.gz
set -eu
program=$1
include=$2
output=$3
work=$output.parts
mkdir -p "$work"
cp "$include" "$work/page.h2m"

if [ "$(basename "$program")" = bl4410-cli ]; then
  # The commands are the indented words between "Commands:" and the next heading.
  commands=$("$program" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z][a-z-]*\) .*/\1/p')
  {
    echo '[COMMANDS]'
    for command in $commands; do
      echo ".SS $command"
      echo '.nf'
      # Backslashes and leading dots or quotes would be taken as formatting.
      "$program" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
      echo '.fi'
    done
  } >>"$work/page.h2m"
fi

# help2man reads the programs' texts through a stand-in of the same name that puts them in the
# form it parses: "Usage:" with the synopsis on one line, the exit statuses as a section.
name=$(basename "$program")
cat >"$work/$name" <<STANDIN
#!/bin/sh
"$program" "\$@" | perl -0pe 's/^usage:/Usage:/m; s/\\n +(?=\\[)/ /g; s/^Exit status: /\\n*Exit status*\\n/m'
STANDIN
chmod +x "$work/$name"
help2man --no-info --section=1 --include="$work/page.h2m" --output="$work/page.1" "$work/$name"
gzip -9 -n -c "$work/page.1" >"$output"
rm -rf "$work"
