# Sourced by test.sh and run.sh. Sets ccache up so that a clone in another folder of the
# same machine reuses what an earlier build of the same sources compiled: paths below the
# checkout are hashed relative to it, and the working folder (which debug information
# names) is left out of the hash.
_hvk_root=$(pwd)
_hvk_home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$_hvk_home/.cache}/ccache}
export CCACHE_BASEDIR=$_hvk_root
export CCACHE_NOHASHDIR=1
# A fresh clone writes every file anew: its headers' times say nothing about their content.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros,pch_defines}
export CCACHE_COMPILERCHECK=${CCACHE_COMPILERCHECK:-content}
# A sanitized Debug tree and a Release tree of this project together take about 6 GiB.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-16G}
mkdir -p "$CCACHE_DIR"
unset _hvk_root _hvk_home
