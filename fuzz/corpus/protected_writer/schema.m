schema = RozizarAdizir.ElementSchemaBuilder('spring', 'it''s a ''spring''');
k = schema.parameter('k', {1.5e3, 'N/m'}, ...
    'stiffness');
schema.setup(wrapper(@setup, wrapper));
