# bash completion for vormel and vormel-mpi (which takes the same arguments):
# command words, options, #dim values, thread counts and file names.

_vormel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="union intersection disjunion freefaces properfaces maximalfaces topobounds getdim openhull closedhull homology persistence"
    local options="-o -g -c -b -V -s -w -p -j --version --help"
    COMPREPLY=()

    case $prev in
    -o | -g)
        # The file name of the output.
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    getd* | GETD* | Getd*)
        mapfile -t COMPREPLY < <(compgen -W "0 1 2 3" -- "$cur")
        return
        ;;
    -p)
        # The prime of the field.
        mapfile -t COMPREPLY < <(compgen -W "2 3 5 7" -- "$cur")
        return
        ;;
    -j)
        # The threads (of each rank, for vormel-mpi): a few counts up to
        # the cores of this machine.
        local cores
        cores=$(nproc 2>/dev/null || echo 1)
        mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $cores" -- "$cur")
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    # The command word is the first argument that is neither an option, nor
    # the file name after -o or -g, the prime after -p, the threads after -j,
    # the axes after -w, nor a name with a dot.
    local i word have_command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        -o | -g | -p | -j) ((i++)) ;;
        -[wW]*) [[ ${COMP_WORDS[i + 1]:-} =~ ^[0-9,]+$ ]] && ((i++)) ;;
        -* | *.*) ;;
        *) have_command=1 ;;
        esac
    done
    [[ -z $have_command ]] && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    local files
    mapfile -t files < <(compgen -f -- "$cur")
    COMPREPLY+=("${files[@]}")
}

complete -o filenames -F _vormel vormel vormel-mpi
