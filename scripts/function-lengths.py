#!/usr/bin/env python3
"""Lists the longest function bodies of the C++ files under the given folders,
in lines from the first line of the signature to the closing brace, comments
and blank lines included. Reads the code as this project writes it: every
function body opens with a brace on a line of its own.

    python3 scripts/function-lengths.py engine processor [--top 15]
"""
import argparse
import pathlib
import re

NOT_A_FUNCTION = re.compile(r'^\s*(if|for|while|switch|else|do|try|catch|namespace|struct|class|enum|union|case|default)\b')
ENDS_A_STATEMENT = re.compile(r'([;{}]|^\s*(//.*|#.*|(public|private|protected):)?)\s*$')


def function_lengths(path):
    lines = path.read_text().split('\n')

    for i, line in enumerate(lines):
        if line.strip() != '{':
            continue

        last = i - 1
        while last >= 0 and not lines[last].strip():
            last -= 1

        tail = lines[last].strip() if last >= 0 else ''
        before_parenthesis = tail.split('(')[0]
        if (last < 0 or NOT_A_FUNCTION.match(tail) or tail.endswith((';', ',', '{', '}'))
                or '=' in before_parenthesis or ']' in before_parenthesis):
            continue  # a block, an initialiser or a lambda

        # A signature over several lines starts after the previous statement.
        first = last
        while first > 0 and '(' not in lines[first] and not ENDS_A_STATEMENT.search(lines[first - 1]):
            first -= 1

        signature = ' '.join(l.strip() for l in lines[first:last + 1])
        if '(' not in signature or NOT_A_FUNCTION.match(signature):
            continue

        depth, end = 0, i
        for end in range(i, len(lines)):
            depth += lines[end].count('{') - lines[end].count('}')
            if depth == 0:
                break

        words = signature.split('(')[0].split()
        yield end - first + 1, f'{path}:{first + 1}', words[-1] if words else signature


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('folders', nargs='+')
    parser.add_argument('--top', type=int, default=15)
    arguments = parser.parse_args()

    found = []
    for folder in arguments.folders:
        for path in sorted(pathlib.Path(folder).rglob('*')):
            if path.suffix in ('.cpp', '.h'):
                found.extend(function_lengths(path))

    for length, where, name in sorted(found, reverse=True)[:arguments.top]:
        print(f'{length:5d}  {where}  {name}')


if __name__ == '__main__':
    main()
