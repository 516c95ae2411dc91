# Shared shell functions of the Oskel server scripts (sourced, not run).
# An environment directory holds oskel.conf (key=value lines written by
# demo-setup), the global directory and database, routine source and object
# directories, and the server's object directory "so".

# Finds the GT.M installation: $gtm_dist when it holds mumps, else the newest
# Debian package directory. Prints nothing; sets gtm_dist or returns 1.
osk_find_gtm() {
  if [ -n "${gtm_dist:-}" ] && [ -x "$gtm_dist/mumps" ]; then
    gtm_dist="${gtm_dist%/}"
    return 0
  fi
  local d found=""
  for d in /usr/lib/*/fis-gtm/V*_*/; do
    [ -x "$d/mumps" ] && found="${d%/}"
  done
  if [ -z "$found" ]; then
    echo "GT.M not found: install the fis-gtm package or set gtm_dist." >&2
    return 1
  fi
  gtm_dist="$found"
}

# Value of KEY in the environment's oskel.conf (empty when absent). The file
# is read as data, never sourced.
osk_conf_get() {
  local env="$1" key="$2" line
  [ -f "$env/oskel.conf" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      "$key="*) printf '%s\n' "${line#*=}"; return 0 ;;
    esac
  done <"$env/oskel.conf"
}

# ICU version for GT.M's UTF-8 mode, from the installed libicuuc (e.g. 72.1).
osk_icu_version() {
  local f v=""
  for f in /usr/lib/*/libicuuc.so.*.* /usr/lib/libicuuc.so.*.*; do
    [ -e "$f" ] || continue
    v="${f##*libicuuc.so.}"
  done
  [ -n "$v" ] && printf '%s\n' "$v"
}

# Exports the GT.M variables of environment ENV (absolute path): gtm_dist,
# oskel_env (the global directory names the database as $oskel_env/g.dat), gtmgbldir, gtmroutines (SERVER_ROUTINES first when given, then the
# environment's routine directories, then GT.M's own), PATH, and the UTF-8
# settings when the environment runs in UTF-8 mode.
osk_export_env() {
  local env="$1" server_routines="${2:-}"
  osk_find_gtm || return 1
  if [ ! -f "$env/oskel.conf" ]; then
    echo "Not an Oskel environment (no oskel.conf): $env" >&2
    return 1
  fi
  local chset dirs rdirs="" d utildir="$gtm_dist"
  chset="$(osk_conf_get "$env" chset)"
  dirs="$(osk_conf_get "$env" routines)"
  for d in $dirs; do
    rdirs="$rdirs $env/${d%%(*}($env/${d#*(}"
  done
  if [ "$chset" = "UTF-8" ]; then
    local icu
    icu="$(osk_icu_version)"
    if [ -z "$icu" ]; then
      echo "UTF-8 mode needs ICU (libicuuc) installed." >&2
      return 1
    fi
    export gtm_chset=UTF-8 gtm_icu_version="$icu" LC_ALL=C.UTF-8
    utildir="$gtm_dist/utf8"
  else
    export gtm_chset=M
    unset gtm_icu_version
  fi
  local so=""
  [ -n "$server_routines" ] && so="$env/so($server_routines) "
  export gtm_dist oskel_env="$env"
  export gtmgbldir="$env/$(osk_conf_get "$env" gbldir)"
  export gtmroutines="$so${rdirs# } $utildir/libgtmutil.so $utildir"
  export PATH="$gtm_dist:$PATH"
}
