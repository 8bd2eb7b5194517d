ewy+o+oX7STZJ+PuJj9Ns2GN50jt0CguNmgoG/AIzxIAE9+yPsgHMxsO5fXFI6/Wcezdxb/TJlCHpMOh16ptnQ==
