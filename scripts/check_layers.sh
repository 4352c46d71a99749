#!/bin/sh
# Keeps the layers one way: a file of a layer includes only the headers of the layers below it,
# SDL appears only in the window backend, emscripten only in the page's backend and the page, and
# no include climbs out of its folder. Prints every offending line; exit status 1 if there is one.
#   check_layers.sh [ROOT]
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

layers="platform toolkit kernels network files run display app batch python"

# A layer's folder: the kernels live inside the network's folder, as a library of their own.
folder() {
  case $1 in
    kernels) echo "src/network/kernels" ;;
    *) echo "src/$1" ;;
  esac
}

# The layers each layer's files may include (its own among them).
allowed() {
  case $1 in
    platform) echo "platform" ;;
    toolkit) echo "platform toolkit" ;;
    kernels) echo "kernels" ;;
    network) echo "kernels network" ;;
    files) echo "kernels network files" ;;
    run) echo "kernels network files run" ;;
    display) echo "platform toolkit kernels network display" ;;
    app) echo "platform toolkit kernels network files display app" ;;
    batch) echo "kernels network files run display batch" ;;
    python) echo "kernels network files run python" ;;
  esac
}

status=0
offend() {
  printf '%s   <- %s\n' "$1" "$2"
  status=1
}

# Includes of our own layers, by the folder of the including file (the network's own files without
# the kernels' folder).
for layer in $layers; do
  ok=$(allowed "$layer")
  dir=$(folder "$layer")
  skip=
  [ "$layer" = network ] && skip=--exclude-dir=kernels
  # shellcheck disable=SC2086
  grep -rnE $skip '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp' --include='*.inc' |
  while IFS= read -r hit; do
    header=$(printf '%s\n' "$hit" | sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/')
    case $header in
      ../*|*/../*) echo "$hit	climbs out of its folder" ;;
      network/kernels/*) echo "$hit	the kernels' headers are included as kernels/..." ;;
      */*)
        top=${header%%/*}
        case " $layers " in
          *" $top "*)
            case " $ok " in
              *" $top "*) ;;
              *) echo "$hit	$layer may not include $top" ;;
            esac ;;
        esac ;;
    esac
  done
done > /tmp/check_layers.$$
while IFS= read -r line; do offend "${line%%	*}" "${line#*	}"; done < /tmp/check_layers.$$
rm -f /tmp/check_layers.$$

# Backends: SDL only in the window backend, emscripten only in the page's backend and the page.
for hit in $(grep -rlE '#[[:space:]]*include[[:space:]]*[<"]SDL' src tests bench fuzz --include='*.h' --include='*.cpp' 2>/dev/null); do
  case $hit in src/platform/sdl/*) ;; *) grep -nHE '#[[:space:]]*include[[:space:]]*[<"]SDL' "$hit" | while IFS= read -r l; do echo "$l	SDL outside src/platform/sdl"; done ;; esac
done > /tmp/check_layers.$$
for hit in $(grep -rlE '#[[:space:]]*include[[:space:]]*[<"]emscripten|EM_JS|EM_ASM' src tests bench fuzz --include='*.h' --include='*.cpp' 2>/dev/null); do
  case $hit in src/platform/web/*) ;; *) grep -nHE '#[[:space:]]*include[[:space:]]*[<"]emscripten|EM_JS|EM_ASM' "$hit" | while IFS= read -r l; do echo "$l	emscripten outside src/platform/web and web/"; done ;; esac
done >> /tmp/check_layers.$$
while IFS= read -r line; do offend "${line%%	*}" "${line#*	}"; done < /tmp/check_layers.$$
rm -f /tmp/check_layers.$$

[ $status -eq 0 ] && echo "every include keeps to its layer"
exit $status
