#!/usr/bin/env python3
"""Figures of the code's health over the tracked sources (tests, bench/ and fuzz/ left out):

  code_figures.py blocks [-v]      catch (...) blocks that end in `throw;` (clean-up and rethrow),
                                   and those among them that close a block by hand (EndRead,
                                   EndModify, EndWrite, a discard, a rollback, a cancel)
  code_figures.py members [N] [CLASS...]
                                   classes and structs with more than N members (100), or the named
                                   ones: the declarations at the class body's own level (functions,
                                   fields, nested types); access labels, QX_CLASS, friend and using
                                   are not counted
  code_figures.py functions [N]    function definitions of N lines or more (100), from the line that
                                   opens the body to the brace that closes it

Run from the repository's root.
"""
import re
import subprocess
import sys


def tracked(*patterns):
    files = subprocess.run(['git', 'ls-files', *patterns], capture_output=True, text=True, check=True).stdout.split()
    return [f for f in files if '/tests/' not in f and not f.startswith(('bench/', 'fuzz/'))]


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def blocks(verbose):
    catch_all = re.compile(r'catch\s*\(\.\.\.\)\s*\{')
    closes = re.compile(r'EndModify|EndRead|EndWrite|CancelModify|Discard|Rollback|\.Cancel\(|CancelTransaction')
    rethrowing = closing = 0
    for path in tracked('*.cpp', '*.h'):
        text = read(path)
        for m in catch_all.finditer(text):
            i, depth = m.end(), 1
            while depth and i < len(text):
                depth += {'{': 1, '}': -1}.get(text[i], 0)
                i += 1
            body = text[m.end():i - 1].strip()
            if not body.endswith('throw;'):
                continue
            rethrowing += 1
            if closes.search(body):
                closing += 1
                if verbose:
                    print(f'{path}:{text.count(chr(10), 0, m.start()) + 1}: {" ".join(body.split())[:100]}')
    print(f'catch (...) blocks ending in throw;: {rethrowing}; closing a block by hand: {closing}')


def class_members(body):
    count, stmt, depth = 0, '', 1
    for c in body:
        if c == '{':
            if depth == 1 and stmt.strip():
                count += 1
                stmt = '#body'
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 1 and stmt == '#body':
                stmt = ''
        elif depth == 1:
            if c == ';':
                t = stmt.strip()
                if t and t != '#body' and not re.match(r'^(QX_CLASS|friend|using)\b', t):
                    count += 1
                stmt = ''
            elif c == ':' and re.fullmatch(r'\s*(public|private|protected)\s*', stmt):
                stmt = ''
            else:
                if stmt == '#body':
                    stmt = ''
                stmt += c
        if depth == 0:
            break
    return count


def members(limit, names):
    found = []
    for path in tracked('*.h'):
        text = read(path)
        text = re.sub(r'//[^\n]*', '', text)
        text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
        text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
        for m in re.finditer(r'\b(class|struct)\s+(\w+)\s*(final\s*)?(:[^;{]*)?\{', text):
            found.append((class_members(text[m.end():]), m.group(2), path))
    found.sort(reverse=True)
    shown = [f for f in found if (f[1] in names if names else f[0] > limit)]
    for count, name, path in shown:
        print(count, name, path)
    if not names:
        print(f'classes over {limit} members: {len(shown)}')


def functions(limit):
    skip = re.compile(r'\s*(namespace|class|struct|enum|union|extern|if|for|while|switch|else|do|try|catch|case|'
                      r'default|return|\}|//|#)\b')
    found = []
    for path in tracked('*.cpp', '*.h'):
        lines = read(path).split('\n')
        i = 0
        while i < len(lines):
            line = lines[i]
            m = re.match(r'^(\s*)(\S.*)$', line)
            opens = (m and line.rstrip().endswith('{') and len(m.group(1)) <= 2 and not skip.match(line)
                     and '(' in ''.join(lines[max(0, i - 3):i + 1]) and not re.search(r'=\s*\{$|\]\s*\(.*\)\s*(mutable\s*)?(->.*)?\{$', line))
            if not opens:
                i += 1
                continue
            indent = m.group(1)
            end = next((k for k in range(i + 1, len(lines))
                        if lines[k] == indent + '}' or lines[k].startswith(indent + '};')), None)
            if end is None:
                i += 1
                continue
            if end - i + 1 >= limit:
                found.append((end - i + 1, f'{path}:{i + 1}', re.sub(r'\s*\{$', '', line.strip())[:90]))
            i = end + 1
    found.sort(reverse=True)
    for n, where, name in found:
        print(n, where, name)
    print(f'functions of {limit}+ lines: {len(found)}')


def main(argv):
    if not argv or argv[0] not in ('blocks', 'members', 'functions'):
        sys.exit(__doc__)
    args = argv[1:]
    if argv[0] == 'blocks':
        blocks('-v' in args)
    elif argv[0] == 'members':
        limit = int(args[0]) if args and args[0].isdigit() else 100
        members(limit, [a for a in args if not a.isdigit()])
    else:
        functions(int(args[0]) if args else 100)


if __name__ == '__main__':
    main(sys.argv[1:])
